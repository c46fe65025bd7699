// velmora-codec encode|decode --type T [--rate R] [--bitrate B] [--mode M] in out
// Encodes a 16-bit PCM WAVE file to raw coded bytes, or decodes them back, with
// the program's own codec for coding type T, driven as the audio engine drives it.
// An MPEG file is decoded at the rate and channels its frame headers give.
// For Layer III, --preset and --coded-rate drive the encoder front end directly.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/CodingTable.h"
#include "tools/velmora-codec/CodecRunner.h"
#include "tools/velmora-codec/CodecTable.h"
#include "tools/velmora-codec/FrontEndRunner.h"
#include "tools/velmora-codec/MpegDecode.h"
#include "tools/velmora-codec/ByteFile.h"
#include "tools/velmora-codec/WavFile.h"
#include "tools/velmora-codec/WavWriter.h"

namespace {

// Prints the synopsis and then each codec row from ToolCodecs as its type and name. It returns 2,
// so a bad command line exits with a different status from a run that fails through Fail (1).
int Usage() {
    std::fprintf(stderr,
                 "usage: velmora-codec encode --type T [--rate R] [--bitrate B] [--mode M] in.wav out.bin\n"
                 "       velmora-codec decode --type T [--rate R] [--bitrate B] [--mode M] in.bin out.wav\n"
                 "  T: coding type 1, 2, 4, 8, 32, 64, 256 or 272; R in Hz; B in bit/s;\n"
                 "  M: device mode 10 mono, 11 mono mix, 20 stereo, 21 joint stereo, 22 dual mono.\n"
                 "  Decoding Layer II or III (T 32, 64): the frames are found wherever they lie in the file, and\n"
                 "  R and M come from them; given, they must agree with the stream.\n"
                 "  Layer III (T 64) encode only: [--preset P] [--coded-rate C] run the encoder front end with\n"
                 "  preset P (0, 1 or 2) coding at C Hz (the WAV file gives the input rate); it reports its engine.\n"
                 "  Built here:");
    for (const CodingDescriptor* row : ToolCodecs())
        std::fprintf(stderr, " %d (%s)", row->codingType, row->name);
    std::fprintf(stderr, "\n");
    return 2;
}

// Every run-time error goes out here with the program's prefix, and main returns the 1 as its exit
// status.
int Fail(const std::string& message) {
    std::fprintf(stderr, "velmora-codec: %s\n", message.c_str());
    return 1;
}

// Accepts only when from_chars consumes the whole text, so "12x" fails because r.ptr stops at 'x'.
// Empty text, leading spaces, a '+' sign and values outside int all fail too. "-5" parses, and the
// caller's lower bound rejects it.
bool ParseInt(const char* text, int* value) {
    const char* end = text + std::strlen(text);
    const auto r = std::from_chars(text, end, *value);
    return r.ec == std::errc() && r.ptr == end;
}

// Only mono and mono mix count as one channel; every other value, including ones IsMode rejects,
// counts as two.
int Channels(int mode) { return (mode == DEVICEMODE_MONO || mode == DEVICEMODE_MONO_MIX) ? 1 : 2; }

bool IsMode(int m) {
    return m == DEVICEMODE_MONO || m == DEVICEMODE_MONO_MIX || m == DEVICEMODE_STEREO ||
           m == DEVICEMODE_JOINT_STEREO || m == DEVICEMODE_DUAL_MONO;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command != "encode" && command != "decode") return Usage();
    // Zero means "not given" for each option; preset starts at -1 because 0 is a preset it can
    // take.
    int type = 0, rate = 0, bitRate = 0, mode = 0, preset = -1, codedRate = 0;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Maps an option name to the int it fills; any other argument gives nullptr and is treated
        // as an unknown option or a file name.
        int* target = arg == "--type" ? &type : arg == "--rate" ? &rate : arg == "--bitrate" ? &bitRate
                                                : arg == "--mode"  ? &mode
                                                : arg == "--preset" ? &preset
                                                : arg == "--coded-rate" ? &codedRate
                                                                   : nullptr;
        if (target) {
            // Only --preset may be 0, so for the others 0 can keep meaning "not given": "--rate 0"
            // and any negative value fail here.
            const bool zeroAllowed = target == &preset;
            // An option as the last argument, with no value after it, fails through the i + 1 >=
            // argc test.
            if (i + 1 >= argc || !ParseInt(argv[i + 1], target) || *target < (zeroAllowed ? 0 : 1)) {
                return Fail(arg + (zeroAllowed ? " needs a whole number from 0" : " needs a positive whole number"));
            }
            ++i;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Fail("unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2 || type == 0) return Usage();
    if (mode != 0 && !IsMode(mode)) return Fail("--mode " + std::to_string(mode) + " is not a device mode");

    // Either option selects the front end; "--preset 0" alone does, because any preset of 0 or
    // more counts.
    const bool frontEnd = preset >= 0 || codedRate != 0;
    // Checked before the preset range, so a wrong type or command is reported even when the preset
    // is also out of range.
    if (frontEnd && (MpegLayerOf(type) != 3 || command != "encode"))
        return Fail("--preset and --coded-rate are for encode --type 64 only");
    if (preset > 2) return Fail("--preset " + std::to_string(preset) + " is not 0, 1 or 2");

    const CodingDescriptor* entry = FindToolCodec(type);
    if (!entry) {
        if (IsPlainSamples(type)) return Fail("coding type 1 is plain PCM: the engine uses no codec for it");
        return Fail("coding type " + std::to_string(type) + " has no codec in this build");
    }

    AudioFormat format;
    format.codingType = type;
    std::string error;
    CWavReader wav;
    if (command == "encode") {
        if (!wav.Open(files[0], &error)) return Fail(error);
        if (rate != 0 && rate != wav.SampleRate()) {
            return Fail(files[0] + " is at " + std::to_string(wav.SampleRate()) + " Hz but --rate says " +
                        std::to_string(rate));
        }
        rate = wav.SampleRate();
        // A one-channel file gets mono. A two-channel file gets the codec's default mode when that
        // mode has two channels, otherwise plain stereo: a codec whose default is mono, given a
        // stereo file, gets DEVICEMODE_STEREO.
        if (mode == 0)
            mode = wav.Channels() == 1
                       ? DEVICEMODE_MONO
                       : (Channels(DefaultMode(*entry)) == 2 ? DefaultMode(*entry) : DEVICEMODE_STEREO);
        // Runs on a given mode too, so "--mode 10" with a stereo file fails here.
        if (Channels(mode) != wav.Channels()) {
            return Fail(files[0] + " has " + std::to_string(wav.Channels()) + " channel(s) but mode " +
                        std::to_string(mode) + " has " + std::to_string(Channels(mode)));
        }
    } else if (MpegLayerOf(type) != 0) {
        std::string note;
        if (!DecodeMpegFile(*entry, {files[0], files[1], rate, mode}, &error, &note)) return Fail(error);
        if (!note.empty()) std::fprintf(stderr, "velmora-codec: %s\n", note.c_str());
        return 0;
    } else {
        // The raw coded bytes carry no format, so an absent rate or mode falls back to the codec's
        // defaults.
        if (rate == 0) rate = DefaultRate(*entry);
        if (mode == 0) mode = DefaultMode(*entry);
    }
    // The front end takes the whole file at once through ReadWav; rate is the WAV file's rate
    // here, set above.
    if (frontEnd) {
        WavData all;
        if (!ReadWav(files[0], &all, &error)) return Fail(error);
        FrontEndRun run;
        run.inputRate = rate;
        run.channels = all.channels;
        run.codedRate = codedRate;
        // With only --coded-rate given, preset is still -1, and this makes it preset 0.
        run.preset = std::max(preset, 0);
        run.jointStereo = mode == DEVICEMODE_JOINT_STEREO;
        run.bitRate = bitRate;
        // The derived bit rate uses the coded rate when one was given, otherwise the input rate,
        // together with the mode.
        if (run.bitRate == 0) {
            format.sampleRate = codedRate ? codedRate : rate;
            format.deviceMode = mode;
            run.bitRate = DerivedBitRate(format);
        }
        std::vector<uint8_t> coded;
        FrontEndReport report;
        if (!RunFrontEnd(run, all.samples, &coded, &report, &error)) return Fail(error);
        std::fprintf(stderr, "velmora-codec: %s, delay %d samples, padding period %d frame(s) of %d bytes\n",
                     report.engine, report.delay, report.paddingPeriod, report.paddingBytes);
        if (!WriteFileBytes(files[1], coded, &error)) return Fail(error);
        return 0;
    }
    // The format is complete before blockBytes and refuse read it.
    format.sampleRate = rate;
    format.deviceMode = mode;
    format.bitRate = bitRate != 0 ? bitRate : DerivedBitRate(format);
    format.frameBytes = entry->tool.blockBytes(format);
    // An empty string means the codec accepts the format; any other text is its reason. This is
    // checked before the frame size, so a refusal is reported first.
    const char* refusal = entry->tool.refuse(format);
    if (refusal[0] != '\0') {
        return Fail(std::string(entry->name) + " refuses this format: " + refusal);
    }
    if (format.frameBytes <= 0) return Fail(std::string(entry->name) + " has no frame size for this format");

    const CodecPtr codec = CreateCodec(*entry);
    if (command == "encode") {
        CByteFile out;
        if (!out.Create(files[1], &error)) return Fail(error);
        // The codec's tail: silence after the file, so its last samples come out.
        size_t tail = static_cast<size_t>(entry->tool.tailSamples) * static_cast<size_t>(Channels(mode));
        // Returns WAV samples while there are any, then zeros until the tail is used up, then 0,
        // which ends the input. A read failure returns what was read, with no padding.
        const PcmSource source = [&wav, &tail](int16_t* samples, size_t room) {
            const size_t n = wav.Read(samples, room);
            if (n > 0 || wav.Failed()) return n;
            const size_t zeros = std::min(tail, room);
            std::fill(samples, samples + zeros, int16_t{0});
            tail -= zeros;
            return zeros;
        };
        const ByteSink sink = [&out](const uint8_t* bytes, size_t count) { return out.Write(bytes, count); };
        const bool encoded = RunEncoder(*codec.get(), format, source, sink, &error);
        std::string writeError;
        // The output is closed even when encoding failed. Errors are then reported in a fixed
        // order: read failure, then write failure, then codec error.
        const bool written = out.Close(&writeError);
        if (wav.Failed()) return Fail("cannot read " + files[0]);
        if (!written) return Fail(writeError);
        if (!encoded) return Fail(std::string(entry->name) + ": " + error);
        return 0;
    }
    CByteFile in;
    if (!in.Open(files[0], &error)) return Fail(error);
    CWavWriter out;
    // The WAVE header takes the rate and the channel count of the mode chosen above.
    if (!out.Open(files[1], rate, Channels(mode), &error)) return Fail(error);
    const ByteSource source = [&in](uint8_t* bytes, size_t room) { return in.Read(bytes, room); };
    size_t samples = 0;
    // Counts the samples so that a decode producing nothing can be reported as a failure.
    const PcmSink sink = [&out, &samples](const int16_t* pcm, size_t count) {
        samples += count;
        return out.Append(pcm, count);
    };
    const bool decoded = RunDecoder(*codec.get(), format, source, sink, &error);
    std::string writeError;
    const bool written = out.Close(&writeError);
    // Any failure, or an empty result, removes the output file after it has been closed.
    if (in.Failed() || !written || !decoded || samples == 0) out.Discard();
    if (in.Failed()) return Fail("cannot read " + files[0]);
    if (!written) return Fail(writeError);
    if (!decoded) return Fail(std::string(entry->name) + ": " + error);
    if (samples == 0) return Fail(std::string(entry->name) + " decoded nothing from " + files[0]);
    return 0;
}
