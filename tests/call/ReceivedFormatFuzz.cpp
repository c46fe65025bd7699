// Formats from outside, as a listening multicast receiver and a TCP call
// meet them, and what the call engine makes of each: a multicast session
// is never left because of a datagram, and the receiver only ever hands on
// a format the codecs carry; a TCP call either takes a format whose frame a
// pass can move, or ends with a refusal. Checked after every input.
// Input: one byte for the buffer size, then records {op, length, bytes}:
// op bit 0 wraps the bytes in a format frame with a good checksum (a 72-byte
// announcement from the group, an 88-byte one on the TCP call), bit 1 sends
// them from a second source, bits 2-3 what the reader does, bits 4-7 how far
// the clock moves (in 700 ms steps).
#include <cstdint>
#include <deque>
#include <vector>

#include "call/FormatNegotiation.h"
#include "call/FormatRules.h"
#include "codecs/CodingTable.h"
#include "net/ControlFrame.h"
#include "net/MulticastReceiver.h"
#include "platform/Clock.h"
#include "support/ScriptedDatagramSource.h"

namespace {


constexpr int kConnected = 50, kIdle = 16;

// The engine's side of a call, as far as formats go.
struct Session {
    bool multicastReceiver = false;
    int state = kConnected;
    AudioFormat decode;

    void Announce(AudioFormat f) {
        NormalizeFormat(f, FormatUse::Received, 1);
        switch (JudgePeerFormat(f, multicastReceiver)) {
        case PeerFormatVerdict::kTake:
            if (!IsEmptyFormat(f) && (!IsCarriedFormat(f) || !FrameFitsPass(f))) __builtin_trap();
            decode = f;
            break;
        case PeerFormatVerdict::kIgnore:
            if (!multicastReceiver) __builtin_trap();
            break;
        case PeerFormatVerdict::kRefuse:
            if (multicastReceiver) __builtin_trap();
            state = kIdle;
            break;
        }
    }
};

std::vector<uint8_t> FormatFrame(const uint8_t* bytes, size_t len, int payloadBytes) {
    std::vector<uint8_t> payload(static_cast<size_t>(payloadBytes), 0);
    for (size_t i = 0; i < len && i < payload.size(); ++i) payload[i] = bytes[i];
    std::vector<uint8_t> frame(static_cast<size_t>(kControlHeaderBytes + payloadBytes));
    BuildControlFrame(CTRL_FORMAT, payload.data(), payloadBytes, frame.data(), static_cast<int>(frame.size()));
    return frame;
}

void CheckReceiver(const CMulticastReceiver& r, const Session& group, int bufferSize) {
    if (group.state != kConnected) __builtin_trap();
    const AudioFormat& f = r.GetFormat();
    if (f.codingType != 0 && !IsCarriedFormat(f)) __builtin_trap();
    if (r.GetAvailable() < 0 || r.GetAvailable() > bufferSize) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CSimClock clock(5000);
    const int bufferSize = 1024 + data[0] * 64;
    CMulticastReceiver receiver;
    receiver.Init(bufferSize);
    CScriptedDatagramSource source;
    Session group;
    group.multicastReceiver = true;
    Session call;
    std::vector<uint8_t> out(static_cast<size_t>(bufferSize) + 16);
    size_t at = 1;
    int records = 0;
    while (at + 2 <= size && records++ < 2048) {
        const uint8_t op = data[at];
        size_t len = data[at + 1];
        at += 2;
        if (len > size - at) len = size - at;
        const uint8_t* bytes = data + at;
        at += len;
        const uint16_t port = static_cast<uint16_t>(1000 + ((op >> 1) & 1));
        if (op & 1) {
            source.items.push_back({FormatFrame(bytes, len, static_cast<int>(kAudioFormatBytes)), port});
            // The same announcement reaches a TCP call as its format frame.
            if (call.state == kIdle) call = Session();
            std::vector<uint8_t> payload(kFormatFrameBytes, 0);
            for (size_t i = 0; i < len && i < payload.size(); ++i) payload[i] = bytes[i];
            AudioFormat f = LoadAudioFormat(payload.data());
            f.bitRate = DerivedBitRate(f);
            call.Announce(f);
            if (call.state != kConnected && call.state != kIdle) __builtin_trap();
        } else {
            source.items.push_back({std::vector<uint8_t>(bytes, bytes + len), port});
        }
        for (int i = 0; i < 4; ++i) {
            receiver.Poll(source);
            if (receiver.IsFormatChanged()) {
                receiver.ClearFormatChanged();
                group.Announce(receiver.GetFormat());
            }
            CheckReceiver(receiver, group, bufferSize);
        }
        switch ((op >> 2) & 3) {
        case 1: receiver.Read(out.data(), static_cast<int>(out.size())); break;
        case 2:
            if (receiver.GetControlType()) receiver.ReadControl(out.data(), static_cast<int>(out.size()));
            break;
        case 3: receiver.Flush(); break;
        default:
            if (receiver.GetControlType()) receiver.DiscardControl();
            break;
        }
        clock.AdvanceMs(700u * static_cast<uint32_t>(op >> 4));
        CheckReceiver(receiver, group, bufferSize);
    }
    return 0;
}
