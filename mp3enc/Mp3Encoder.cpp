/*
 * Encodes PCM samples to MP3 through one of two engines, chosen on each open. The library core
 * takes the caller's bytes as they come. The second engine is fed one granule of 576 samples per
 * held channel at a time, optionally after a resampler with a stereo-to-mono down-mix. Create,
 * SetFormat and SetConfig each settle the coded rate, channels and bit rate, then call OpenEngine,
 * which first closes everything and afterwards writes the bandwidth and delay actually used back
 * into the configuration block. Encode buffers input until a granule is full, and a call with zero
 * bytes marks the end and flushes what is held.
 */
#include "mp3enc/Mp3Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "mp3enc/engine/L3Engine.h"
#include "mp3enc/engine/VbrFrameTable.h"
#include "mp3enc/l3core/wrappers/enc/l3/encifc/L3CoreBitrate.h"
#include "mp3enc/l3core/wrappers/enc/l3/encifc/L3CoreEncoder.h"
#include "mp3enc/resample/Resampler.h"

// Everything one encoder holds. coreConfig is built for either engine; core is set only for the
// library engine, and the second-engine, frame and resampler fields only for the other.
struct Mp3Encoder {
    int inputChannels = 1;
    // The input rate as a float, as the library's input format takes it.
    float inputRate = 0.0f;
    int preset = 0;
    Mp3EncoderConfig config{};
    int codedRate = 0;
    int codedChannels = 0;
    int bitRate = 0;
    Mp3Engine engine = Mp3Engine::kRefused;

    L3CoreInput coreInput{};
    L3CoreParams coreParams{};
    L3CoreConfig* coreConfig = nullptr;
    L3CoreEncoder* core = nullptr;

    L3Engine* second = nullptr;
    L3EngineInfo info{};
    VbrFrameTable* frameTable = nullptr;
    // Byte offset of the next frame in the VBR frame table, counted from 0 at each open with VBR.
    int runningOffset = 0;

    float* frame = nullptr;  // one granule of samples
    int frameFill = 0;       // samples
    int frameCapacity = 0;
    bool endFlag = false;

    bool resample = false;
    bool downMix = false;
    Resampler* resampler = nullptr;
    ResamplerDesign design{};
    float* inBlock = nullptr;
    int inBlockSize = 0;
    int inBlockFill = 0;
    float* outBlock = nullptr;
    int outBlockCount = 0;
    int outPending = 0;  // samples of outBlock not yet moved
    bool tailRun = false;  // the zero-padded last block has been run
};

namespace {
// The sample rates accepted for input and, through SetFormat, for coding.
constexpr int kRates[9] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// 32 times the 16-bit full scale: 1048576.
constexpr float kFloatLimit = 32.0f * 32768.0f;

bool RateSupported(int rate) { return std::find(kRates, kRates + 9, rate) != kRates + 9; }

// The library's quality word for each preset.
constexpr int kPresetQuality[3] = {0, 5, 9};

// Releases every resource, zeroes the counts and leaves the encoder refused; OpenEngine runs it
// first, so a reopen never mixes old buffers with new settings.
void CloseEngine(Mp3Encoder& e) {
    L3CoreClose(e.core);
    e.core = nullptr;
    L3CoreFreeConfig(e.coreConfig);
    e.coreConfig = nullptr;
    L3EngineClose(e.second);
    e.second = nullptr;
    VbrFrameTableDestroy(e.frameTable);
    e.frameTable = nullptr;
    delete[] e.frame;
    e.frame = nullptr;
    e.frameFill = e.frameCapacity = 0;
    ResamplerDestroy(e.resampler);
    e.resampler = nullptr;
    delete[] e.inBlock;
    delete[] e.outBlock;
    e.inBlock = e.outBlock = nullptr;
    e.inBlockSize = e.inBlockFill = e.outBlockCount = e.outPending = 0;
    e.engine = Mp3Engine::kRefused;
}

// The library's configuration from the block; made for both engines, read
// by the library only.
bool MakeCoreConfig(Mp3Encoder& e) {
    if (EncError* err = L3CoreCreateConfig(&e.coreConfig)) {
        L3CoreFreeError(err);
        return false;
    }
    const Mp3EncoderConfig& c = e.config;
    const int header = (c.privateBit ? 1 : 0) | (c.copyrightBit ? 2 : 0) | (c.originalBit ? 4 : 0);
    const int quality = kPresetQuality[e.preset];
    // Each setting runs only if every earlier one succeeded, and the first error is freed and
    // reported as false; a bandwidth of 0 leaves the library's own choice.
    EncError* err = L3CoreSetConfigParam(e.coreConfig, kL3CoreQuality, &quality);
    if (!err && c.monoFallback) err = L3CoreSetConfigParam(e.coreConfig, kL3CoreMonoFallback, nullptr);
    if (!err) err = L3CoreSetConfigParam(e.coreConfig, kL3CorePadding, &c.paddingMode);
    if (!err) err = L3CoreSetConfigParam(e.coreConfig, kL3CoreHeaderBits, &header);
    if (!err && !c.intensityAllowed) err = L3CoreSetConfigParam(e.coreConfig, kL3CoreIntensityOff, nullptr);
    if (!err && c.bandwidth > 0.0f) err = L3CoreSetConfigParam(e.coreConfig, kL3CoreBandwidth, &c.bandwidth);
    L3CoreFreeError(err);
    return err == nullptr;
}

void FillCoreFormat(Mp3Encoder& e) {
    e.coreInput = L3CoreInput{};
    e.coreInput.channels = e.inputChannels;
    e.coreInput.sampleRate = e.inputRate;
    // sampleFormat 1 means float input; any other value means 16-bit integers. Both use a full
    // scale of 32768.
    e.coreInput.format = e.config.sampleFormat != 1 ? kL3CoreInt16 : kL3CoreFloat;
    e.coreInput.fullScale = 32768.0f;
    e.coreParams = L3CoreParams{};
    e.coreParams.channels = e.codedChannels;
    e.coreParams.sampleRate = static_cast<float>(e.codedRate);
    e.coreParams.bitRate = e.bitRate;
    e.coreParams.crc = e.config.crc ? 1 : 0;
}

int OpenCore(Mp3Encoder& e) {
    EncError* err = L3CoreCheckBitrate(&e.coreInput, &e.coreParams, e.coreConfig);
    // The check picks a rate of its own; the one asked for stays.
    e.coreParams.sampleRate = static_cast<float>(e.codedRate);
    if (!err) err = L3CoreOpen(&e.core, &e.coreInput, &e.coreParams, e.coreConfig);
    if (err) {
        L3CoreFreeError(err);
        CloseEngine(e);
        return 0;
    }
    // The library's actual bandwidth, delay and padding are copied back, so callers of GetConfig
    // see what is in use.
    L3CoreInfo info{};
    L3CoreGetInfo(e.core, &info);
    e.config.bandwidth = info.bandwidth;
    e.config.delay = info.delay;
    e.config.paddingPeriod = info.paddingPeriod;
    e.config.paddingBytes = info.paddingBytes;
    e.engine = Mp3Engine::kL3Core;
    return 1;
}

int OpenEngine(Mp3Encoder& e) {
    CloseEngine(e);
    // Reset before the choice, so a refused or failed open leaves no stale resampling or end
    // state.
    e.resample = e.downMix = e.endFlag = e.tailRun = false;
    const int in = static_cast<int>(e.inputRate), out = e.codedRate;
    // ChooseMp3Engine decides from the rates, bit rate, channels, preset and VBR quality; the core
    // configuration is built whichever engine it picks.
    const Mp3Engine choice = ChooseMp3Engine(in, out, static_cast<unsigned>(e.bitRate), e.codedChannels, e.preset,
                                             e.config.vbrQuality);
    if (choice == Mp3Engine::kRefused) return 0;
    FillCoreFormat(e);
    if (!MakeCoreConfig(e)) {
        CloseEngine(e);
        return 0;
    }
    if (choice == Mp3Engine::kL3Core) return OpenCore(e);
    // Only the library fills these; a stale pair would name the wrong engine.
    e.config.paddingPeriod = e.config.paddingBytes = 0;
    e.resample = choice == Mp3Engine::kSecondWithResampler;
    e.downMix = e.resample && e.inputChannels > e.codedChannels;

    L3EngineParams p{};
    // The second engine takes its settings as integer words; the float bandwidth goes in by its
    // bit pattern.
    p.word[kL3SampleRate] = out;
    p.word[kL3BitRate] = e.bitRate;
    p.word[kL3InputChannels] = e.downMix ? 1 : e.inputChannels;
    p.word[kL3CodedChannels] = e.codedChannels;
    std::memcpy(&p.word[kL3Bandwidth], &e.config.bandwidth, sizeof(float));
    p.word[kL3IntensityOff] = e.config.intensityAllowed ? 0 : 1;
    p.word[kL3SplitSearch] = e.preset != 0 ? 1 : 0;
    p.word[kL3PaddingMode] = e.config.paddingMode;
    p.word[kL3Crc] = e.config.crc ? 1 : 0;
    p.word[kL3Private] = e.config.privateBit ? 1 : 0;
    p.word[kL3Copyright] = e.config.copyrightBit ? 1 : 0;
    p.word[kL3Original] = e.config.originalBit ? 1 : 0;
    // VBR replaces the fixed bit rate with a quality and always turns intensity stereo off.
    if (e.config.vbrQuality) {
        p.word[kL3BitRate] = 0;
        p.word[kL3IntensityOff] = 1;
        p.word[kL3Vbr] = 1;
        p.word[kL3VbrQuality] = e.config.vbrQuality;
    }
    if (L3EngineOpen(&e.second, &p) != 0) {
        CloseEngine(e);
        return 0;
    }
    L3EngineGetInfo(e.second, &e.info);
    e.config.bandwidth = e.info.bandwidth;
    e.config.delay = e.info.delay;
    if (e.config.vbrQuality) {
        // If the frame table cannot be created, encoding goes on without recording frames.
        e.frameTable = VbrFrameTableCreate(15, out, e.codedChannels);
        if (e.frameTable) VbrFrameTableSetup(e.frameTable, e.info.delay, e.config.vbrQuality);
        e.runningOffset = 0;
    }
    // A down-mix holds one sample per input pair; otherwise samples stay interleaved as given, so
    // stereo input holds 1152 floats per granule.
    const int held = e.downMix ? e.codedChannels : e.inputChannels;
    e.frameCapacity = 576 * held;
    e.frame = new (std::nothrow) float[static_cast<size_t>(e.frameCapacity)];
    if (!e.frame) {
        CloseEngine(e);
        return 0;
    }
    if (e.resample) {
        e.design = ResamplerDesign{};
        e.design.gain = 1.0;
        e.design.attenuation = 90.0f;
        // The pass band is the narrower of where the resampler stays flat at the output rate and
        // 0.475 of the lower rate: 48000 Hz in and 32000 Hz out caps it at 15200 Hz.
        const float passBand = std::min(ResamplerPassBandFlatTo(out, e.info.bandwidth),
                                        0.475f * static_cast<float>(std::min(in, out)));
        ResamplerDesignFor(&e.design, in, out, passBand);
        int inSize = 0, outSize = 0;
        if (!ResamplerCreate(&e.resampler, &e.design, held, in, out, &inSize, &outSize)) {
            CloseEngine(e);
            return 0;
        }
        e.inBlockSize = inSize;
        e.inBlock = new (std::nothrow) float[static_cast<size_t>(inSize)];
        e.outBlock = new (std::nothrow) float[static_cast<size_t>(outSize)];
        if (!e.inBlock || !e.outBlock) {
            CloseEngine(e);
            return 0;
        }
        // The resampler's delay adds to the engine's, so the reported delay covers the whole path.
        e.config.delay += ResamplerDelay(e.resampler);
    }
    e.engine = choice;
    return 1;
}

// Converts input samples into dst (room in output samples); returns input samples taken.
int Convert(const Mp3Encoder& e, const void* pcm, int available, float* dst, int room) {
    const bool isFloat = e.config.sampleFormat == 1;
    // Float input far outside full scale, or not a number at all, is limited
    // here: 32 times full scale still codes, and silence stands for NaN.
    auto at = [&](int i) {
        if (!isFloat) {
            int16_t s;
            std::memcpy(&s, static_cast<const uint8_t*>(pcm) + 2 * static_cast<size_t>(i), sizeof s);
            return static_cast<float>(s);
        }
        float v;
        std::memcpy(&v, static_cast<const uint8_t*>(pcm) + 4 * static_cast<size_t>(i), sizeof v);
        return std::isnan(v) ? 0.0f : std::clamp(v, -kFloatLimit, kFloatLimit);
    };
    // A down-mix takes input in whole pairs and averages each pair: with room 10 and 25 available
    // it takes 20 samples and writes 10, and with 7 available it takes 6 and writes 3. The return
    // counts input samples, so callers halve it for the fill.
    if (e.downMix) {
        const int take = std::min(2 * room, available) & ~1;
        for (int i = 0; i < take / 2; ++i) dst[i] = (at(2 * i) + at(2 * i + 1)) * 0.5f;
        return take;
    }
    const int take = std::min(room, available);
    for (int i = 0; i < take; ++i) dst[i] = at(i);
    return take;
}

void MovePending(Mp3Encoder& e) {
    // Moves as much unmoved resampler output as the granule has room for; the pending samples are
    // the last outPending of outBlock.
    const int n = std::min(e.outPending, e.frameCapacity - e.frameFill);
    if (n <= 0) return;
    std::memcpy(e.frame + e.frameFill, e.outBlock + (e.outBlockCount - e.outPending), sizeof(float) * n);
    e.frameFill += n;
    e.outPending -= n;
}

void RunResampler(Mp3Encoder& e) {
    // A partly filled block, as at the end of input, is padded with zeros so the resampler always
    // gets a whole block.
    for (int i = e.inBlockFill; i < e.inBlockSize; ++i) e.inBlock[i] = 0.0f;
    int count = e.inBlockSize, produced = 0;
    ResamplerProcess(e.resampler, e.inBlock, e.outBlock, &count, &produced);
    e.inBlockFill = 0;
    // All fresh output is pending; MovePending drains it over one or more granules.
    e.outBlockCount = e.outPending = produced;
}

// The library's bit-rate check at quality 0 chooses the coded rate, in mono
// when stereo has none and the block allows it.
bool PickRateForBitRate(Mp3Encoder& e, const Mp3EncoderFormat* f) {
    // Refuses bit rates above 320000 and more channels than the input has; a channel count of 0
    // means the input's count.
    if (f->bitRate > 320000u || f->channels > static_cast<uint32_t>(e.inputChannels)) return false;
    // A copy at quality 0, so the check leaves the encoder's own configuration untouched.
    L3CoreConfig config = e.coreConfig ? *e.coreConfig : L3CoreDefaultConfig();
    config.quality = 0;
    L3CoreInput input{};
    input.channels = e.inputChannels;
    input.sampleRate = e.inputRate;
    L3CoreParams p{};
    p.bitRate = static_cast<int32_t>(f->bitRate);
    p.channels = f->channels ? static_cast<int32_t>(f->channels) : e.inputChannels;
    EncError* err = L3CoreCheckBitrate(&input, &p, &config);
    // If the check refuses the channel count and mono fallback is on, it retries in mono.
    if (err && e.config.monoFallback && p.channels != 1) {
        L3CoreFreeError(err);
        p.channels = 1;
        err = L3CoreCheckBitrate(&input, &p, &config);
    }
    // A rate above the input's would need up-sampling, which neither engine does.
    const bool ok = !err && p.sampleRate <= e.inputRate;
    L3CoreFreeError(err);
    if (!ok) return false;
    // The encoder's format changes only once the whole check has passed.
    e.codedChannels = p.channels;
    e.codedRate = static_cast<int>(p.sampleRate);
    e.bitRate = p.bitRate;
    return true;
}
}  // namespace

Mp3Encoder* Mp3EncoderCreate(int sampleRate, int channels, int preset) {
    // Accepts the nine listed rates, one or two channels and presets 0 to 2. Coding starts at the
    // input's rate and channels with the default bit rate for them, and a failed open frees the
    // encoder and returns null.
    if (!RateSupported(sampleRate) || channels < 1 || channels > 2 || preset < 0 || preset > 2) return nullptr;
    const int bitRate = Mp3DefaultBitrate(sampleRate, channels);
    if (bitRate == 0) return nullptr;
    auto* e = new (std::nothrow) Mp3Encoder;
    if (!e) return nullptr;
    Mp3EncoderConfigInit(&e->config);
    e->inputRate = static_cast<float>(sampleRate);
    e->inputChannels = channels;
    e->codedRate = sampleRate;
    e->codedChannels = channels;
    e->bitRate = bitRate;
    e->preset = preset;
    if (!OpenEngine(*e)) {
        CloseEngine(*e);
        delete e;
        return nullptr;
    }
    return e;
}

// 1 when an encoder was freed, 0 for null.
int Mp3EncoderDestroy(Mp3Encoder* e) {
    if (!e) return 0;
    CloseEngine(*e);
    delete e;
    return 1;
}

int Mp3EncoderSetFormat(Mp3Encoder* e, const Mp3EncoderFormat* f) {
    if (!e || !f) return 0;
    // An explicit format is taken when no bit rate is given or a sample rate is: channels from 1
    // to the input's count, a listed rate no higher than the input's, and a bit rate that fits an
    // int. A bit rate alone lets the library pick the rate and channels.
    if (f->bitRate == 0 || f->sampleRate != 0) {
        // A coded channel count of 0 would reach a division in the engine choice.
        if (f->channels < 1 || f->channels > static_cast<uint32_t>(e->inputChannels)) return 0;
        if (f->sampleRate > static_cast<uint32_t>(e->inputRate) || !RateSupported(static_cast<int>(f->sampleRate)))
            return 0;
        if (f->bitRate > 0x7FFFFFFFu) return 0;
        e->codedRate = static_cast<int>(f->sampleRate);
        e->codedChannels = static_cast<int>(f->channels);
        e->bitRate = static_cast<int>(f->bitRate);
    } else if (!PickRateForBitRate(*e, f)) {
        return 0;
    }
    // Bandwidth, delay and VBR are cleared so values derived for the old format do not carry over;
    // OpenEngine fills the first two again.
    e->config.bandwidth = 0.0f;
    e->config.delay = 0;
    e->config.vbrQuality = 0;
    return OpenEngine(*e);
}

// The live block: OpenEngine writes the bandwidth and delay in use back into it, and edits through
// the pointer take effect at the next open.
Mp3EncoderConfig* Mp3EncoderGetConfig(Mp3Encoder* e) { return e ? &e->config : nullptr; }

int Mp3EncoderSetConfig(Mp3Encoder* e, const Mp3EncoderConfig* c) {
    if (!e || !c) return 0;
    if (c->sampleFormat != 0 && c->sampleFormat != 1) return 0;
    if (c->paddingMode < 0 || c->paddingMode > 2) return 0;
    if (c->vbrQuality < 0 || c->vbrQuality > 100) return 0;
    // The bandwidth may reach half the rate being coded, which is the input rate under VBR and the
    // coded rate otherwise: coding at 32000 Hz allows up to 16000 Hz.
    const float limit = (c->vbrQuality ? e->inputRate : static_cast<float>(e->codedRate)) / 2.0f;
    // NaN and negative bandwidths are refused as well as too wide ones.
    if (!(c->bandwidth >= 0.0f) || c->bandwidth > limit) return 0;
    e->config = *c;
    // VBR codes at the input's rate and channel count with no fixed bit rate.
    if (c->vbrQuality) {
        e->codedRate = static_cast<int>(e->inputRate);
        e->codedChannels = e->inputChannels;
        e->bitRate = 0;
    }
    return OpenEngine(*e);
}

int Mp3EncoderEncode(Mp3Encoder* e, const void* pcm, int pcmBytes, int* consumed, uint8_t* out, int outRoom,
                     const uint8_t* ancillary, int* ancillaryCount) {
    // -1 means failure, 0 means nothing to write yet, and a positive value is the number of output
    // bytes.
    if (!e) return -1;
    if (consumed) *consumed = 0;
    // The library engine takes the bytes directly and reports its own consumption.
    if (e->core) {
        int used = 0, written = 0;
        EncError* err = L3CoreEncode(e->core, pcm, pcmBytes, out, outRoom, &used, &written, ancillary, ancillaryCount);
        if (consumed) *consumed = used;
        if (err) {
            L3CoreFreeError(err);
            return -1;
        }
        return written;
    }
    if (!e->second || !e->frame) return 0;
    if (pcmBytes < 0 || (pcmBytes > 0 && !pcm)) return -1;
    const int bytesPerSample = e->config.sampleFormat == 1 ? 4 : 2;
    const int held = e->inputChannels;
    // Counted in samples across all channels and cut to whole frames: 1002 bytes of 16-bit stereo
    // give 501 samples, cut to 500.
    int available = pcmBytes / bytesPerSample;
    available -= available % held;  // whole sample frames only
    int taken = 0;
    if (!e->resample) {
        // Without resampling, input goes straight into the granule; a down-mix fills half as many
        // slots as it takes.
        if (!e->endFlag && available > 0)
            taken = Convert(*e, pcm, available, e->frame + e->frameFill, e->frameCapacity - e->frameFill);
        e->frameFill += e->downMix ? taken / 2 : taken;
    } else {
        // Earlier resampler output is moved first. New input is read only when none is pending, so
        // a run cannot overwrite output not yet moved.
        MovePending(*e);
        if (!e->endFlag) {
            if (available > 0 && e->outPending == 0) {
                const int room = e->inBlockSize - e->inBlockFill;
                taken = Convert(*e, pcm, available, e->inBlock + e->inBlockFill, room);
                e->inBlockFill += e->downMix ? taken / 2 : taken;
                if (e->inBlockFill == e->inBlockSize) RunResampler(*e);
            } else if (pcmBytes == 0 && e->outPending == 0 && !e->tailRun) {
                RunResampler(*e);
                e->tailRun = true;
            }
            if (taken > 0) e->tailRun = false;
        }
        MovePending(*e);
    }
    if (consumed) *consumed = taken * bytesPerSample;
    // Any zero-byte call marks the end, which sends even a partly filled granule to the engine.
    e->endFlag = pcmBytes == 0;
    if (e->frameFill < e->frameCapacity && !e->endFlag) return 0;
    // Output needs room for at least the engine's minimum; otherwise the call fails with the
    // granule still held.
    if (!out || outRoom < e->info.minOutputBytes) return -1;
    int written = 0;
    if (L3EngineEncode(e->second, e->frame, e->frameFill, out, outRoom, &written, ancillary, ancillaryCount) != 0)
        return -1;
    // At the end, keep going until bytes come out or nothing is left, so a
    // caller that stops at the first empty call loses no input.
    while (e->endFlag && written == 0) {
        // Each pass sends whatever the resampler still yields, down to an empty call that flushes
        // the engine; the loop stops once bytes appear or a pass had no samples.
        e->frameFill = 0;
        if (e->resample) {
            if (e->outPending == 0 && !e->tailRun) {
                RunResampler(*e);
                e->tailRun = true;
            }
            MovePending(*e);
        }
        const int n = e->frameFill;
        if (L3EngineEncode(e->second, e->frame, n, out, outRoom, &written, ancillary, ancillaryCount) != 0) return -1;
        if (n == 0) break;
    }
    e->frameFill = 0;
    // Under VBR each new frame's size is recorded at its running byte offset. sizes[0] is the
    // count, so sizes {2, 417, 418} from offset 0 add frames at 0 and 417 and move the offset to
    // 835.
    if (e->config.vbrQuality && e->frameTable) {
        const int32_t* sizes = L3EngineGetFrameSizes(e->second);
        for (int i = 1; sizes && i <= sizes[0]; ++i) {
            VbrFrameTableAddFrame(e->frameTable, e->runningOffset, sizes[i]);
            e->runningOffset += sizes[i];
        }
    }
    return written;
}

// kRefused also for a null encoder.
Mp3Engine Mp3EncoderGetEngine(const Mp3Encoder* e) { return e ? e->engine : Mp3Engine::kRefused; }
