/*
 * Converts the three fixed-layout records to and from raw little-endian bytes at fixed offsets, so
 * the on-disk and on-wire layout does not depend on the host's struct layout or byte order. Each
 * Store function writes every byte of its record size, and each Load function reads them all back.
 * The reserved and padding arrays are copied as they are, so a Load followed by a Store gives back
 * the same bytes. The entry functions pass the nested records to their own functions at offsets 64
 * and 360.
 */
#include "common/Records.h"

#include <cstring>

#include "common/ByteOrder.h"

// The caller provides 72 writable bytes. The integers fill bytes 0–27, and the raw arrays fill
// 28–67 and 70–71.
void StoreAudioFormat(const AudioFormat& f, uint8_t* out) {
    // The cast through uint32_t stores a negative value as its two's-complement bits, so -1
    // becomes FF FF FF FF.
    PutLe32(out + 0, static_cast<uint32_t>(f.codingType));
    PutLe32(out + 4, static_cast<uint32_t>(f.bitRate));
    PutLe32(out + 8, static_cast<uint32_t>(f.sampleRate));
    PutLe32(out + 12, static_cast<uint32_t>(f.deviceMode));
    PutLe32(out + 16, static_cast<uint32_t>(f.frameBytes));
    PutLe32(out + 20, static_cast<uint32_t>(f.direction));
    PutLe32(out + 24, static_cast<uint32_t>(f.aptxOption));
    std::memcpy(out + 28, f.reserved, sizeof f.reserved);
    // reserved2 takes only two bytes, at 68–69, so it is packed with a 16-bit write.
    PutLe16(out + 68, static_cast<uint16_t>(f.reserved2));
    std::memcpy(out + 70, f.padding, sizeof f.padding);
}

AudioFormat LoadAudioFormat(const uint8_t* in) {
    AudioFormat f;
    f.codingType = GetLe32s(in + 0);
    f.bitRate = GetLe32s(in + 4);
    f.sampleRate = GetLe32s(in + 8);
    f.deviceMode = GetLe32s(in + 12);
    f.frameBytes = GetLe32s(in + 16);
    f.direction = GetLe32s(in + 20);
    f.aptxOption = GetLe32s(in + 24);
    std::memcpy(f.reserved, in + 28, sizeof f.reserved);
    f.reserved2 = static_cast<int16_t>(GetLe16(in + 68));
    std::memcpy(f.padding, in + 70, sizeof f.padding);
    return f;
}

// The caller provides 296 writable bytes. All gaps are covered by the reserved arrays at 96–243
// and 256–295.
void StoreConnectionInfo(const ConnectionInfo& c, uint8_t* out) {
    PutLe32(out + 0, static_cast<uint32_t>(c.kind));
    // The union is copied as 80 raw bytes, so the two 40-byte ISDN numbers travel at the same
    // offsets as an address.
    std::memcpy(out + 4, c.address, sizeof c.address);
    PutLe32(out + 84, static_cast<uint32_t>(c.port));
    PutLe32(out + 88, static_cast<uint32_t>(c.flag));
    PutLe32(out + 92, static_cast<uint32_t>(c.hops));
    std::memcpy(out + 96, c.reserved, sizeof c.reserved);
    PutLe32(out + 244, static_cast<uint32_t>(c.connectionType));
    PutLe32(out + 248, static_cast<uint32_t>(c.bufferingMode));
    PutLe32(out + 252, static_cast<uint32_t>(c.bufferMs));
    std::memcpy(out + 256, c.reserved2, sizeof c.reserved2);
}

ConnectionInfo LoadConnectionInfo(const uint8_t* in) {
    ConnectionInfo c;
    c.kind = GetLe32s(in + 0);
    std::memcpy(c.address, in + 4, sizeof c.address);
    c.port = GetLe32s(in + 84);
    c.flag = GetLe32s(in + 88);
    c.hops = GetLe32s(in + 92);
    std::memcpy(c.reserved, in + 96, sizeof c.reserved);
    c.connectionType = GetLe32s(in + 244);
    c.bufferingMode = GetLe32s(in + 248);
    c.bufferMs = GetLe32s(in + 252);
    std::memcpy(c.reserved2, in + 256, sizeof c.reserved2);
    return c;
}

// Writes all 488 bytes, with no gap left unset: 0–63 are header fields, 64–359 the connection,
// 360–431 the format, and 432–487 the reconnect fields.
void StorePhonebookEntry(const PhonebookEntry& e, uint8_t* out) {
    PutLe32(out + 0, static_cast<uint32_t>(e.index));
    std::memcpy(out + 4, e.name, sizeof e.name);
    std::memcpy(out + 34, e.reserved, sizeof e.reserved);
    PutLe32(out + 60, static_cast<uint32_t>(e.length));
    StoreConnectionInfo(e.connection, out + 64);
    StoreAudioFormat(e.format, out + 360);
    PutLe32(out + 432, static_cast<uint32_t>(e.autoReconnect));
    PutLe32(out + 436, static_cast<uint32_t>(e.reconnectKind));
    std::memcpy(out + 440, e.reconnectName, sizeof e.reconnectName);
}

// Trusts index and length as stored. ReadEntry checks them only after loading the raw bytes.
PhonebookEntry LoadPhonebookEntry(const uint8_t* in) {
    PhonebookEntry e;
    e.index = GetLe32s(in + 0);
    std::memcpy(e.name, in + 4, sizeof e.name);
    std::memcpy(e.reserved, in + 34, sizeof e.reserved);
    e.length = GetLe32s(in + 60);
    e.connection = LoadConnectionInfo(in + 64);
    e.format = LoadAudioFormat(in + 360);
    e.autoReconnect = GetLe32s(in + 432);
    e.reconnectKind = GetLe32s(in + 436);
    std::memcpy(e.reconnectName, in + 440, sizeof e.reconnectName);
    return e;
}
