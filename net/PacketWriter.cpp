/*
 * Builds one IP audio packet: the coding table gives each coding a header size, the number of
 * parts a frame is split into, and a trailer size. A packet is the optional header, one part of
 * the frame, and a zeroed trailer.
 */
#include "net/PacketWriter.h"

#include <cstring>

#include "codecs/CodingTable.h"
#include "common/ByteOrder.h"

AudioPacketLayout AudioPacketLayoutFor(const AudioFormat& format) {
    AudioPacketLayout layout;
    const CodingDescriptor* row = FindCoding(format.codingType);
    // An unknown coding, or a split of 0, returns the default layout.
    if (row == nullptr || row->ipPacket.splitInto == 0) return layout;
    layout.header = row->ipPacket.header;
    // A frameBytes of 1152 split into 2 gives a payload of 576.
    layout.payload = format.frameBytes / row->ipPacket.splitInto;
    layout.trailer = row->ipPacket.trailer;
    return layout;
}

int WriteAudioPacket(const AudioPacketLayout& layout, const AudioFormat& format, const uint8_t* payload,
                     uint8_t* out) {
    // The written fields take 12 bytes; out must hold layout.Total() bytes.
    if (layout.header) {
        out[0] = 0xFF;
        out[1] = 0x70;
        PutLe16(out + 2, static_cast<uint16_t>(layout.payload));
        PutLe32(out + 4, static_cast<uint32_t>(format.sampleRate));
        out[8] = 16;
        out[9] = format.deviceMode == DEVICEMODE_MONO ? 1 : 2;
        out[10] = 0;
        out[11] = 0;
    }
    std::memcpy(out + layout.header, payload, static_cast<size_t>(layout.payload));
    std::memset(out + layout.header + layout.payload, 0, static_cast<size_t>(layout.trailer));
    return layout.Total();
}
