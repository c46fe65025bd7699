/*
 * Decodes an MPEG Layer II or III file into a WAVE file. The first frame found sets the format: it
 * is checked against any --rate and --mode, and it fixes the WAVE file's rate and channels. Every
 * frame is then fed to the codec until all of it is used up. A Layer III codec is then told the
 * input has ended and flushed. If nothing was decoded, or the reading or writing failed, the
 * output is discarded and the first such cause becomes the error.
 */
#include "tools/velmora-codec/MpegDecode.h"

#include <vector>

#include "codecs/MpegL3Codec.h"
#include "tools/velmora-codec/ByteFile.h"
#include "tools/velmora-codec/MpegFrameSource.h"
#include "tools/velmora-codec/WavWriter.h"

namespace {
// Room for the PCM of a few frames: a Layer III decoder may hand out what it held.
constexpr int kPcmRoom = 4 * 4608;
// Calls in a row that neither take nor give: the codec will take no more of it.
constexpr int kMaxIdleCalls = 16;

// Mono and mono-mix count as one channel; every other mode counts as two.
int ChannelsOfMode(int mode) { return mode == DEVICEMODE_MONO || mode == DEVICEMODE_MONO_MIX ? 1 : 2; }

const char* ChannelWord(int channels) { return channels == 1 ? "mono" : "two-channel"; }
}  // namespace

bool DecodeMpegFile(const CodingDescriptor& entry, const MpegDecodeRequest& request, std::string* error,
                    std::string* note) {
    const int layer = MpegLayerOf(entry.codingType);
    const std::string kind = layer == 2 ? "Layer II" : "Layer III";
    CByteFile in;
    if (!in.Open(request.in, error)) return false;
    // The frame source pulls bytes from in through this lambda, so in must stay open as long as
    // frames is used.
    CMpegFrameSource frames([&in](uint8_t* bytes, size_t room) { return in.Read(bytes, room); }, layer);
    const uint8_t* frame = nullptr;
    int length = 0;
    MpegHeader header;
    if (!frames.Next(&frame, &length, &header)) {
        *error = in.Failed() ? "cannot read " + request.in : "no MPEG " + kind + " frame in " + request.in;
        return false;
    }
    if (request.rate != 0 && request.rate != header.sampleRate) {
        *error = request.in + " is a " + std::to_string(header.sampleRate) + " Hz stream but --rate says " +
                 std::to_string(request.rate);
        return false;
    }
    // A given mode must have the stream's channel count. Mode mono against a two-channel stream is
    // refused.
    if (request.mode != 0 && ChannelsOfMode(request.mode) != header.channels) {
        *error = request.in + " is a " + ChannelWord(header.channels) + " stream but --mode " +
                 std::to_string(request.mode) + " is " + ChannelWord(ChannelsOfMode(request.mode));
        return false;
    }
    AudioFormat format;
    format.codingType = entry.codingType;
    format.sampleRate = header.sampleRate;
    // A requested mode wins; otherwise the mode comes from the frame header.
    format.deviceMode = request.mode != 0 ? request.mode : DeviceModeOfMpegMode(header.mode);
    format.bitRate = header.bitRate;
    // The codec is told the first frame's length.
    format.frameBytes = length;

    const CodecPtr codec = CreateCodec(entry);
    codec->SetDecodeFormat(&format);
    if (codec->OpenDecoder() == 0) {
        *error = "the codec refused to open its decoder for " + request.in;
        return false;
    }
    CWavWriter out;
    if (!out.Open(request.out, header.sampleRate, header.channels, error)) return false;
    std::vector<int16_t> pcm(kPcmRoom / 2);
    int64_t samples = 0;
    bool sinkFailed = false;
    const auto take = [&](int bytes) {
        if (bytes <= 0) return;
        // n counts bytes of 16-bit PCM, so samples adds n / 2. Once a write fails, sinkFailed
        // stays true.
        samples += bytes / 2;
        sinkFailed = sinkFailed || !out.Append(pcm.data(), static_cast<size_t>(bytes / 2));
    };
    bool locked = false;
    do {
        const uint8_t* at = frame;
        int left = length;
        // The same frame is fed again, from where the last call stopped, until all of it is used.
        // The loop ends early after kMaxIdleCalls calls in a row that make no progress, or when a
        // write fails.
        for (int idle = 0; left > 0 && idle < kMaxIdleCalls && !sinkFailed;) {
            int consumed = 0;
            const int n = codec->Decode(at, left, &consumed, pcm.data(), kPcmRoom);
            take(n);
            if (layer == 2 && !locked && consumed > 0 && n == 0) {
                // The Layer II codec's first call only locks onto the header:
                // the same frame again, so the stream starts at its first frame.
                locked = true;
                continue;
            }
            // Any other call sets locked, so the frame is fed again from its start at most once
            // per file.
            locked = true;
            at += consumed;
            left -= consumed;
            // Taking bytes or giving PCM counts as progress and resets the idle count to zero.
            idle = consumed > 0 || n > 0 ? 0 : idle + 1;
        }
    } while (!sinkFailed && frames.Next(&frame, &length, &header));
    // What the codec still holds comes out once it knows no more follows.
    if (auto* layer3 = dynamic_cast<CMpegL3Codec*>(codec.get())) layer3->SetEndOfInput();
    // Feeds empty input until the codec returns no more PCM. The 1000-call cap ends the loop even
    // if the codec keeps returning PCM.
    for (int n = 1, calls = 0; n > 0 && !sinkFailed && calls < 1000; ++calls) {
        int consumed = 0;
        const uint8_t none = 0;
        n = codec->Decode(&none, 0, &consumed, pcm.data(), kPcmRoom);
        take(n);
    }
    codec->CloseDecoder();
    std::string writeError;
    const bool written = out.Close(&writeError);
    // A run that wrote no samples fails too, even when every step succeeded.
    if (!written || in.Failed() || samples == 0) {
        out.Discard();
        // header still holds the last frame that was found. A bit rate of 0 adds the free-format
        // remark.
        if (in.Failed()) *error = "cannot read " + request.in;
        else if (!written) *error = writeError;
        else
            *error = "none of the " + std::to_string(frames.Frames()) + " " + kind + " frames of " + request.in +
                     " could be decoded" + (header.bitRate == 0 ? " (a free-format stream)" : "");
        return false;
    }
    // The note is set only on success, and only when the frame source skipped bytes.
    if (frames.SkippedBytes() > 0)
        *note = "skipped " + std::to_string(frames.SkippedBytes()) + " bytes of " + request.in + " that are no " +
                kind + " frames";
    return true;
}
