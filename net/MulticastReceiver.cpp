/*
 * Receives one source's stream from a multicast group and buffers it for the decoder. Each
 * datagram is held and handed on in pieces no larger than the room left, and datagrams from other
 * addresses are counted and dropped. Until a format is known, Poll switches every kModeToggleMs
 * between two readings: through the stream parser, or raw bytes scanned for control frames and
 * 0xFF 0x10 packets. A format from either reading ends the switching and bounds the buffer to two
 * frames. A held control frame stops reads, and silence past kSourceTimeoutMs forgets the source
 * and its format.
 */
#include "net/MulticastReceiver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codecs/CarriedFormat.h"
#include "codecs/CodingTable.h"
#include "common/ByteOrder.h"
#include "common/MpegHeader.h"
#include "net/ControlFrame.h"
#include "net/PeerBlock.h"

namespace {
// Bounds the work of one step whatever arrives.
constexpr int kMaxScanRounds = 64;
// Per step, at most 16 datagrams go to the parser, with 256 Parse calls shared between draining
// and feeding.
constexpr int kMaxParserRounds = 16;
constexpr int kMaxParseCalls = 256;
constexpr int kMaxIgnoredPerStep = 64;

AudioFormat ZeroFormat() {
    AudioFormat f;
    f.aptxOption = 0;
    return f;
}

// MPEG frames a codec of ours takes (Layer I is never carried).
bool IsMpeg(int codingType) {
    const CodingDescriptor* row = FindCoding(codingType);
    return row != nullptr && row->mpegFramed && row->codec.create != nullptr;
}

// Frame size is left out, so a format that differs only there counts as the same.
bool SameFirstWords(const AudioFormat& a, const AudioFormat& b) {
    return a.codingType == b.codingType && a.bitRate == b.bitRate && a.sampleRate == b.sampleRate &&
           a.deviceMode == b.deviceMode;
}
}  // namespace

void CMulticastReceiver::Init(int bufferSize) {
    m_bufferSize = bufferSize;
    m_buffer.assign(static_cast<size_t>(bufferSize), 0);
    m_control.Init(bufferSize);
    m_held.assign(static_cast<size_t>(kDatagramBytes), 0);
    Reset();
}

void CMulticastReceiver::Reset() {
    m_fill = 0;
    m_limit = m_bufferSize;
    m_frame = 0;
    m_mode = kModeInitial;
    m_partial = 0;
    m_partialOffset = 0;
    m_format = ZeroFormat();
    m_formatChanged = 1;
    DiscardControl();
    m_heldOffset = 0;
    m_heldFill = 0;
    m_haveSource = 0;
    m_source = ws::SocketAddress();
    m_sourceTimeout.Stop();
    m_modeToggle.Stop();
    m_parser = CStreamParser();
}

int CMulticastReceiver::Limit() const {
    // With no format, or a frame still arriving, the whole buffer is open; otherwise at most two
    // frames.
    if (m_format.codingType == 0 || m_partial) return m_bufferSize;
    return m_limit;
}

// Holds the source's next datagram unless part of one is still to go.
// Datagrams of any other source are read away and counted.
bool CMulticastReceiver::HoldDatagram(CDatagramSource& source) {
    // A datagram larger than the room given is handed on over several calls.
    if (m_heldOffset < m_heldFill) return true;
    m_heldOffset = 0;
    m_heldFill = 0;
    for (int i = 0; i < kMaxIgnoredPerStep; ++i) {
        ws::SocketAddress from;
        const int n = source.ReceiveDatagram(m_held.data(), kDatagramBytes, &from);
        if (n <= 0) return false;
        // The first sender heard stays the source until ForgetSource; after that only its address
        // and port are compared.
        if (!m_haveSource) {
            m_source = from;
            m_haveSource = 1;
        } else if (from.ip != m_source.ip || from.port != m_source.port) {
            ++m_ignored;
            continue;
        }
        m_heldFill = std::min(n, kDatagramBytes);
        return true;
    }
    // All kMaxIgnoredPerStep datagrams came from other senders, so nothing is held this step.
    return false;
}

// A sender's control frames go as datagrams of their own.
bool CMulticastReceiver::HeldIsControlFrame() const {
    // Only a datagram not yet started counts, and only when a whole control frame begins at its
    // first byte.
    if (m_heldOffset != 0 || m_heldFill < kControlHeaderBytes ||
        std::memcmp(m_held.data(), kControlMagic, sizeof kControlMagic) != 0)
        return false;
    const ControlFrameMatch m = FindControlFrame(m_held.data(), m_heldFill, m_heldFill);
    return m.status == ControlFrameMatch::Found && m.offset == 0;
}

// The source's next bytes, at most room of them.
int CMulticastReceiver::TakeDatagram(CDatagramSource& source, uint8_t* dst, int room) {
    if (room <= 0 || !HoldDatagram(source)) return 0;
    const int n = std::min(room, m_heldFill - m_heldOffset);
    std::memcpy(dst, m_held.data() + m_heldOffset, static_cast<size_t>(n));
    m_heldOffset += n;
    return n;
}

void CMulticastReceiver::ForgetSource() {
    m_sourceTimeout.Stop();
    m_haveSource = 0;
    m_heldOffset = 0;
    m_heldFill = 0;
    m_fill = 0;
    m_partial = 0;
    m_partialOffset = 0;
    // The parser would otherwise take a new source in the old format for
    // known and never announce it again.
    m_parser = CStreamParser();
    // The next source starts without a format, so Poll toggles modes again.
    m_format = ZeroFormat();
    m_limit = m_bufferSize;
    m_frame = 0;
    m_formatChanged = 1;
}

void CMulticastReceiver::Poll(CDatagramSource& source) {
    // With no format, the reading flips between audio and control so that both are tried.
    if (m_format.codingType == 0) {
        if (!m_modeToggle.IsRunning()) {
            m_modeToggle.Start(kModeToggleMs);
        } else if (m_modeToggle.IsExpired()) {
            m_mode = m_mode == kModeAudio ? kModeControl : kModeAudio;
            if (m_mode == kModeAudio) m_partial = 0;
            m_modeToggle.Start(kModeToggleMs);
        }
    } else {
        m_modeToggle.Stop();
    }
    // Once the source is forgotten, the next datagram from any address can become the source.
    if (m_sourceTimeout.IsExpired()) ForgetSource();
    if (m_mode == kModeAudio) {
        ReceiveThroughParser(source);
        return;
    }
    ReceiveRaw(source);
    // A frame still arriving is kept whole. Without a format, raw bytes are discarded; for MPEG,
    // the front is trimmed to a sync word.
    if (m_partial) return;
    if (m_format.codingType == 0)
        m_fill = 0;
    else if (IsMpeg(m_format.codingType))
        DropBeforeSync();
}

void CMulticastReceiver::ReceiveRaw(CDatagramSource& source) {
    const int room = Limit() - m_fill;
    // A frame still arriving completes whatever the audio's frame size.
    const int wanted = m_partial ? 0 : m_frame;
    // Example: with 576-byte frames the limit is 1152; when 576 bytes are buffered, room is 576,
    // so nothing is read until Read drains the buffer.
    if (room <= wanted) return;
    const int n = TakeDatagram(source, m_buffer.data() + m_fill, room);
    if (n <= 0) return;
    m_fill += n;
    m_sourceTimeout.Start(kSourceTimeoutMs);
    // While a control frame is held, new bytes are only buffered and not scanned.
    if (m_control.Type()) return;
    for (int round = 0; round < kMaxScanRounds; ++round) {
        bool ok;
        if (m_mode == kModeControl) {
            ok = ScanControl();
        } else {
            const bool control = ScanControl();
            const bool packet = !m_control.Type() && ScanPacket();
            ok = control && packet;
        }
        // Scanning stops at a round that finds nothing, at a held control frame, or once a packet
        // switches the reading to audio.
        if (!ok || m_control.Type() || m_mode == kModeAudio) break;
    }
}

bool CMulticastReceiver::ScanControl() {
    const ControlFrameMatch m = FindControlFrame(m_buffer.data(), m_fill, m_bufferSize);
    m_partial = m.status == ControlFrameMatch::Partial ? 1 : 0;
    m_partialOffset = m.offset;
    if (m.status != ControlFrameMatch::Found) return false;
    m_control.CopyPayload(m_buffer.data() + m.offset + kControlHeaderBytes, m.length);
    Cut(m.offset, kControlHeaderBytes + m.length);
    m_mode = kModeControl;
    // Keepalives and formats are consumed and scanning goes on; any other type is held for its
    // reader and ends the scan.
    if (m.type == CTRL_KEEPALIVE) return true;
    if (m.type == CTRL_FORMAT) {
        // A payload too short for a format announces nothing.
        if (m.length >= static_cast<int>(kAudioFormatBytes)) TakeFormat(LoadAudioFormat(m_control.Payload()));
        return true;
    }
    m_control.Hold(m.type, m.length);
    return false;
}

bool CMulticastReceiver::ScanPacket() {
    // A packet is 0xFF 0x10, then a little-endian subtype and length, then that many body bytes.
    for (int i = 0; i + 1 < m_fill; ++i) {
        if (m_buffer[i] != 0xFF || m_buffer[i + 1] != 0x10) continue;
        if (m_fill - i < 6) {
            // A header that cannot fit before the buffer's end is passed over.
            if (i + 6 > m_bufferSize) continue;
            m_partial = 1;
            m_partialOffset = i;
            return false;
        }
        const int subtype = GetLe16(&m_buffer[i + 2]);
        const int length = GetLe16(&m_buffer[i + 4]);
        // A length of 0, one above kMaxPeerPacketLength, or one that runs past the buffer marks a
        // false start.
        if (length == 0 || length > kMaxPeerPacketLength || i + 6 + length > m_bufferSize) continue;
        if (m_fill - i < 6 + length) {
            m_partial = 1;
            m_partialOffset = i;
            return false;
        }
        m_partial = 0;
        if (subtype == kPeerBlockSubtype && !m_control.Type()) SetPendingIdentity(&m_buffer[i + 6], length);
        Cut(i, 6 + length);
        // The first packet found switches the reading to audio and discards everything buffered.
        if (m_mode != kModeAudio) {
            m_mode = kModeAudio;
            m_fill = 0;
        }
        return true;
    }
    return false;
}

// A short block is taken as far as it goes; the rest of the record is zero.
void CMulticastReceiver::SetPendingIdentity(const uint8_t* block, int length) {
    // Example: a 10-byte block fills the first 10 bytes of the record and the rest stays zero.
    uint8_t whole[kPeerBlockBytes] = {};
    std::memcpy(whole, block, static_cast<size_t>(std::min(length, kPeerBlockBytes)));
    m_control.HoldIdentity(StationIdentityFromPeerBlock(whole));
}

bool CMulticastReceiver::TakeFormat(const AudioFormat& announced) {
    AudioFormat f = announced;
    f.frameBytes = PeerFrameBytes(announced);  // the codec's own, unless the sender cuts the frames
    if (f.codingType != 0 && !IsCarriedFormat(f)) {
        // Anyone may send to a group: what cannot be played is passed over,
        // and the format heard so far stays.
        if (m_refusedFormats++ == 0)
            std::fprintf(stderr,
                         "CMulticastTransport.Poll: ignoring a format this station cannot play: coding %d, %d bit/s, "
                         "%d Hz, mode %d, %d bytes a frame\n",
                         static_cast<int>(f.codingType), static_cast<int>(f.bitRate), static_cast<int>(f.sampleRate),
                         static_cast<int>(f.deviceMode), static_cast<int>(f.frameBytes));
        return false;
    }
    // Same coding, bit rate, sample rate and mode: nothing changes.
    if (SameFirstWords(f, m_format)) return true;
    m_format = f;
    m_format.direction = DIRECTION_RECEIVE_ONLY;
    m_formatChanged = 1;
    // Two frames, as the format's own rules size them (both frame choices
    // of a station fit); the frame size word alone is not trusted.
    const int frame = std::max(CarriedFrameBytes(f, 0), CarriedFrameBytes(f, 1));
    const int64_t two = 2 * static_cast<int64_t>(frame);
    // Example: 576-byte frames in a 4096-byte buffer give a limit of 1152 and m_frame 576.
    // 3000-byte frames give a limit of 4096 and m_frame 3000.
    m_limit = frame <= 0 || two > m_bufferSize ? m_bufferSize : static_cast<int>(two);
    m_frame = frame < m_bufferSize ? frame : 0;
    return true;
}

void CMulticastReceiver::ReceiveThroughParser(CDatagramSource& source) {
    uint8_t chunk[kParserDatagramBytes];
    int calls = 0;
    while (calls++ < kMaxParseCalls && m_parser.Parse() == 1) {
    }
    bool heard = false;
    bool controlFrames = false;
    for (int round = 0; round < kMaxParserRounds; ++round) {
        const int room = std::min(m_parser.GetInputRoom(), kParserDatagramBytes);
        if (room <= 0 || !HoldDatagram(source)) break;
        // The parser would play such a source's audio but never read its
        // control frames, its identity among them: the frame is left for
        // the control reading.
        if (HeldIsControlFrame()) {
            controlFrames = true;
            heard = true;
            // The control frame stays held, untaken, for ReceiveRaw on the next poll.
            break;
        }
        const int n = TakeDatagram(source, chunk, room);
        if (n <= 0) break;
        heard = true;
        m_parser.Append(chunk, n);
        while (calls++ < kMaxParseCalls && m_parser.Parse() == 1) {
        }
    }
    if (m_parser.IsFormatReady()) {
        AudioFormat f;
        m_parser.TakeFormat(&f);
        if (TakeFormat(f)) {
            // Any accepted announcement raises the flag, even one equal to the current format.
            m_formatChanged = 1;
            if (f.codingType != 0) m_mode = kModeAudio;
        }
    }
    if (!m_control.Type() && m_parser.IsPeerBlockReady()) {
        uint8_t block[kPeerBlockBytes];
        m_parser.TakePeerBlock(block);
        SetPendingIdentity(block, kPeerBlockBytes);
    }
    const int space = Limit() - m_fill;
    const int got = space > 0 ? m_parser.Read(m_buffer.data() + m_fill, space) : 0;
    if (got > 0) {
        m_fill += got;
        heard = true;
    }
    if (heard) m_sourceTimeout.Start(kSourceTimeoutMs);
    if (controlFrames) {
        m_mode = kModeControl;
        // A fresh parser keeps the next audio reading from mixing in bytes from around the control
        // frames.
        m_parser = CStreamParser();
    }
}

void CMulticastReceiver::DropBeforeSync() {
    // Example: 5 bytes with no sync word that end in 0xFF lose the first 4; ending otherwise, all
    // 5 go.
    if (m_fill < 2 || IsMpegSyncWord(m_buffer[0], m_buffer[1])) return;
    int i = 0;
    while (i + 1 < m_fill && !IsMpegSyncWord(m_buffer[i], m_buffer[i + 1])) ++i;
    // Without a sync word a trailing 0xFF may still begin one.
    if (i + 1 >= m_fill && m_buffer[m_fill - 1] != 0xFF) i = m_fill;
    Cut(0, i);
}

void CMulticastReceiver::Cut(int offset, int bytes) {
    // The end is clamped to m_fill, so a length running past the data is allowed.
    const int end = std::min(offset + bytes, m_fill);
    std::memmove(m_buffer.data() + offset, m_buffer.data() + end, static_cast<size_t>(m_fill - end));
    m_fill -= end - offset;
}

int CMulticastReceiver::Read(uint8_t* dst, int len) {
    // Nothing is read while a control frame is held or a frame is only partly in.
    if (!dst || len <= 0 || m_control.Type() || m_partial) return 0;
    const int n = std::min(len, m_fill);
    std::memcpy(dst, m_buffer.data(), static_cast<size_t>(n));
    Cut(0, n);
    return n;
}

void CMulticastReceiver::Flush() {
    // Outside audio mode a partial frame is kept: the bytes before it go, and it moves to the
    // front.
    if (m_partial && m_mode != kModeAudio) {
        Cut(0, m_partialOffset);
        m_partialOffset = 0;
        return;
    }
    m_fill = 0;
    m_partial = 0;
}

