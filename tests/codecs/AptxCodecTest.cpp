// The two apt-X codec classes: block arithmetic, byte order on the connection,
// channel choice, round trips, what the decoders play when the line slips or
// takes bit errors, and the enhanced decoder's recovery after a lost byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "codecs/AptxEnhCodec.h"
#include "codecs/AptxStdCodec.h"
#include "audio/ToneAnalysis.h"
#include "codecs/aptx/AptxTestSignals.h"
#include "support/TestFormat.h"

namespace {

AudioFormat Format(int codingType, int deviceMode, int frameBytes, int aptxOption = 1) {
    AudioFormat f = TestFormat(codingType, deviceMode == 10 || deviceMode == 11 ? 192000 : 384000, 48000, deviceMode,
                               frameBytes);
    f.aptxOption = aptxOption;
    return f;
}

TEST(AptxCodec, FrameSizes) {
    CAptxStdCodec std;
    CAptxEnhCodec enh;
    const AudioFormat stereo = Format(256, 20, 100);
    const AudioFormat monoMix = Format(256, 11, 100);
    const AudioFormat usual = Format(256, 20, 384);
    for (CCodec* c : {static_cast<CCodec*>(&std), static_cast<CCodec*>(&enh)}) {
        EXPECT_EQ(c->GetDecodeFrameSize(&stereo), 768);
        EXPECT_EQ(c->GetEncodeFrameSize(&monoMix), 384);
        EXPECT_EQ(c->GetEncodeFrameSize(&usual), 3072);
    }
}

TEST(AptxCodec, StandardBlockArithmetic) {
    CAptxStdCodec codec;
    const AudioFormat stereo = Format(256, 20, 384, 0);  // no sync pattern: decodes at once
    codec.SetDecodeFormat(&stereo);
    codec.SetEncodeFormat(&stereo);
    ASSERT_EQ(codec.OpenDecoder(), 1);
    ASSERT_EQ(codec.OpenEncoder(), 1);
    std::vector<uint8_t> code(100, 0);
    std::vector<int16_t> pcm(2048);
    int consumed = -1;
    EXPECT_EQ(codec.Decode(code.data(), 100, &consumed, pcm.data(), 4096), 384);
    EXPECT_EQ(consumed, 96);
    EXPECT_EQ(codec.Decode(code.data(), 48, &consumed, pcm.data(), 4096), 128);
    EXPECT_EQ(consumed, 32);
    EXPECT_EQ(codec.Encode(pcm.data(), 4096, &consumed, code.data(), 48), 32);
    EXPECT_EQ(consumed, 128);

    const AudioFormat mono = Format(256, 10, 384);
    codec.SetEncodeFormat(&mono);
    ASSERT_EQ(codec.OpenEncoder(), 1);
    EXPECT_EQ(codec.Encode(pcm.data(), 60, &consumed, code.data(), 100), 0);
    EXPECT_EQ(consumed, 0);
}

TEST(AptxCodec, ClosedOrNeverOpenedSidesAreHarmless) {
    CAptxStdCodec std;
    CAptxEnhCodec enh;
    for (CCodec* c : {static_cast<CCodec*>(&std), static_cast<CCodec*>(&enh)}) {
        c->CloseDecoder();
        c->CloseEncoder();
        uint8_t code[64] = {};
        int16_t pcm[256] = {};
        int consumed = -1;
        EXPECT_EQ(c->Decode(code, 64, &consumed, pcm, sizeof pcm), 0);
        EXPECT_EQ(consumed, 0);
        EXPECT_EQ(c->Encode(pcm, sizeof pcm, &consumed, code, 64), 0);
        EXPECT_EQ(consumed, 0);
    }
}

TEST(AptxCodec, EnhancedSwapsEachWordOnTheConnection) {
    CAptxEnhCodec codec;
    const AudioFormat stereo = Format(272, 20, 384);
    codec.SetEncodeFormat(&stereo);
    codec.SetDecodeFormat(&stereo);
    ASSERT_EQ(codec.OpenEncoder(), 1);
    ASSERT_EQ(codec.OpenDecoder(), 1);
    const std::vector<int16_t> pcm = aptxtest::Tone(64, 2, 9000, 1000, 2000);
    uint8_t wire[64];
    int consumed = 0;
    ASSERT_EQ(codec.Encode(pcm.data(), 256, &consumed, wire, sizeof wire), 64);
    EXPECT_EQ(consumed, 256);
    // The engine alone writes each word most significant byte first.
    AptxEnhEncoder* engine = AptxEnhEncoderCreate(0, AptxEnhFormat(2, 16), 0);
    const uint8_t user[3] = {};
    for (int step = 0; step < 16; ++step) {
        int32_t s[8];
        for (int i = 0; i < 8; ++i) s[i] = pcm[step * 8 + i] * 65536;
        uint8_t code[4];
        ASSERT_EQ(AptxEnhEncode(engine, s, code, user), 0);
        for (int i = 0; i < 4; i += 2) {
            EXPECT_EQ(wire[step * 4 + i], code[i + 1]);
            EXPECT_EQ(wire[step * 4 + i + 1], code[i]);
        }
    }
    AptxEnhEncoderFree(engine);
    // Before sync: 4 steps consumed, nothing played.
    int16_t out[64];
    EXPECT_EQ(codec.Decode(wire, 16, &consumed, out, sizeof out), 0);
    EXPECT_EQ(consumed, 16);
}

TEST(AptxCodec, MonoMixOpensOneChannelEngines) {
    CAptxEnhCodec enh;
    CAptxStdCodec std;
    const AudioFormat monoMix = Format(272, 11, 384);
    enh.SetEncodeFormat(&monoMix);
    std.SetEncodeFormat(&monoMix);
    ASSERT_EQ(enh.OpenEncoder(), 1);
    ASSERT_EQ(std.OpenEncoder(), 1);
    std::vector<int16_t> pcm(256, 100);
    uint8_t code[256];
    int consumed = 0;
    EXPECT_EQ(enh.Encode(pcm.data(), 512, &consumed, code, sizeof code), 128);  // 8 PCM bytes per 2 code bytes
    EXPECT_EQ(consumed, 512);
    EXPECT_EQ(std.Encode(pcm.data(), 512, &consumed, code, sizeof code), 128);
    EXPECT_EQ(consumed, 512);
}

// Runs `periods` of interleaved PCM through one codec object in engine-sized
// blocks, as the audio engine would, and returns the decoded PCM.
std::vector<int16_t> Through(CCodec& codec, const AudioFormat& f, const std::vector<int16_t>& pcm,
                             size_t dropByteAt = SIZE_MAX) {
    codec.SetEncodeFormat(&f);
    codec.SetDecodeFormat(&f);
    EXPECT_EQ(codec.OpenEncoder(), 1);
    EXPECT_EQ(codec.OpenDecoder(), 1);
    const int unit = codec.GetEncodeFrameSize(&f);
    std::vector<uint8_t> wire;
    // The engine offers its whole capture fill; one coded block takes what fits.
    for (size_t pos = 0; pos + unit / 2 <= pcm.size();) {
        std::vector<uint8_t> code(f.frameBytes);
        int consumed = 0;
        const int n = codec.Encode(&pcm[pos], unit, &consumed, code.data(), f.frameBytes);
        EXPECT_EQ(n, f.frameBytes);
        EXPECT_EQ(consumed, 4 * f.frameBytes);
        if (consumed <= 0) break;
        pos += static_cast<size_t>(consumed) / 2;
        wire.insert(wire.end(), code.begin(), code.begin() + n);
    }
    if (dropByteAt < wire.size()) wire.erase(wire.begin() + static_cast<long>(dropByteAt));
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(codec.GetDecodeFrameSize(&f) / 2);
    size_t pos = 0;
    while (wire.size() - pos >= static_cast<size_t>(f.frameBytes)) {
        int consumed = 0;
        const int n = codec.Decode(&wire[pos], f.frameBytes, &consumed, buffer.data(), static_cast<int>(buffer.size() * 2));
        EXPECT_GT(consumed, 0);
        pos += consumed;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n / 2);
    }
    return out;
}

// A wire stream whose bits from byte `at` on arrive `bits` bits early (that
// many bits lost on the line), most significant bit first.
std::vector<uint8_t> Slipped(const std::vector<uint8_t>& wire, size_t at, int bits) {
    std::vector<uint8_t> out(wire.begin(), wire.begin() + static_cast<long>(at));
    const size_t totalBits = (wire.size() - at) * 8;
    uint8_t byte = 0;
    int filled = 0;
    for (size_t b = static_cast<size_t>(bits); b < totalBits; ++b) {
        const uint8_t bit = (wire[at + b / 8] >> (7 - b % 8)) & 1;
        byte = static_cast<uint8_t>(byte << 1 | bit);
        if (++filled == 8) {
            out.push_back(byte);
            filled = 0;
        }
    }
    return out;
}

// What a station plays of a stream, judged in pieces of 128 periods as each
// decode call delivers them: silence, the tone sent, the tone while the
// decoder's adaptation settles after a lock (its level still off), or
// anything else: a garbled tone or noise.
struct Judged {
    int tone = 0, settling = 0, garbled = 0;
    int toneAtEnd = 0;  // tone pieces from byte `endFrom` of the stream on
};

Judged JudgePlayed(CCodec& codec, const AudioFormat& f, const std::vector<uint8_t>& wire, int channels,
                   double amplitude, double hz0, double hz1, size_t judgeFrom, size_t endFrom, const char* what) {
    constexpr int kPiece = 128;
    Judged j;
    std::vector<int16_t> buffer(codec.GetDecodeFrameSize(&f) / 2);
    for (size_t pos = 0; wire.size() - pos >= static_cast<size_t>(f.frameBytes);) {
        int consumed = 0;
        const int n = codec.Decode(&wire[pos], f.frameBytes, &consumed, buffer.data(), static_cast<int>(buffer.size() * 2));
        if (consumed <= 0) break;
        const int periods = n / 2 / channels;
        for (int p = 0; pos >= judgeFrom && p + kPiece <= periods; p += kPiece) {
            double worstSnr = 200, worstLevel = 0;
            for (int c = 0; c < channels; ++c) {
                const ToneFit fit = FitTone(buffer.data(), p, kPiece, channels, c, c ? hz1 : hz0, 48000.0);
                worstSnr = std::min(worstSnr, Db(fit.amplitude / std::sqrt(2.0) / std::max(fit.residualRms, 1e-9)));
                const double level = Db(fit.amplitude / amplitude);
                if (std::fabs(level) > std::fabs(worstLevel)) worstLevel = level;
            }
            if (worstSnr < 20) {
                if (j.garbled < 3)
                    std::printf("%s: at byte %zu played %.1f dB SNR, level %+.1f dB\n", what, pos, worstSnr, worstLevel);
                ++j.garbled;
            } else if (std::fabs(worstLevel) > 1) {
                ++j.settling;
            } else {
                ++j.tone;
                j.toneAtEnd += pos >= endFrom;
            }
        }
        pos += static_cast<size_t>(consumed);
    }
    std::printf("%s: %d pieces of tone, %d settling, %d garbled\n", what, j.tone, j.settling, j.garbled);
    return j;
}

std::vector<uint8_t> Coded(CCodec& codec, const AudioFormat& f, const std::vector<int16_t>& pcm) {
    codec.SetEncodeFormat(&f);
    EXPECT_EQ(codec.OpenEncoder(), 1);
    std::vector<uint8_t> wire(pcm.size() / 2);
    int consumed = 0;
    const int n = codec.Encode(pcm.data(), static_cast<int>(pcm.size() * 2), &consumed, wire.data(),
                               static_cast<int>(wire.size()));
    wire.resize(static_cast<size_t>(std::max(n, 0)));
    return wire;
}

// A line that loses bits mid-call and later loses more, so that the words
// are whole again: while the words are misaligned the station plays silence,
// never what a misaligned lock makes of them, and the tone comes back once
// they are whole, after at most the adaptation of a decoder that starts
// again. Standard apt-X decodes any bit offset; the enhanced kind
// only whole (or byte-swapped) words, as each word is swapped on the line.
TEST(AptxCodec, ASlippedStreamPlaysSilenceUntilItIsAlignedAgain) {
    struct Slip {
        int type, mode, firstBits, secondBits;
    };
    for (const Slip s : {Slip{256, 10, 8, 0}, Slip{256, 20, 8, 0}, Slip{256, 10, 3, 13}, Slip{256, 20, 13, 19},
                         Slip{272, 10, 3, 13}, Slip{272, 20, 3, 29}, Slip{272, 10, 5, 11}}) {
        const int channels = s.mode == 10 ? 1 : 2;
        const AudioFormat f = Format(s.type, s.mode, 384);
        char what[96];
        std::snprintf(what, sizeof what, "type %d, %d channels, %d bits then %d more", s.type, channels, s.firstBits,
                      s.secondBits);
        // 7 kHz lies in the second band: a lock that pairs the bands of different words garbles it.
        const std::vector<int16_t> pcm = aptxtest::Tone(6 * 48000, channels, 10000, 7000, 1000);
        CAptxStdCodec std;
        CAptxEnhCodec enh;
        CCodec& codec = s.type == 256 ? static_cast<CCodec&>(std) : static_cast<CCodec&>(enh);
        std::vector<uint8_t> wire = Coded(codec, f, pcm);
        const size_t second = wire.size() / 3, third = 2 * wire.size() / 3;
        wire = Slipped(wire, third, s.secondBits);
        wire = Slipped(wire, second + 37, s.firstBits);
        codec.SetDecodeFormat(&f);
        ASSERT_EQ(codec.OpenDecoder(), 1);
        // From 0.25 s on: the encoder's own start is a settling tone in the stream itself.
        const Judged j = JudgePlayed(codec, f, wire, channels, 10000, 7000, 1000, wire.size() / 24, third, what);
        EXPECT_EQ(j.garbled, 0) << what;
        // A new lock starts the adaptation afresh: 64 ms at the most.
        EXPECT_LE(j.settling, 2 * 24) << what;
        // The last 2 s: the tone is back within half a second.
        EXPECT_GT(j.toneAtEnd, 3 * 48000 / 128 / 2) << what;
    }
}

// Slips of any size at any place of the stream: the enhanced decoder, whose
// audio trails its sync check, never plays what the slip garbled; the
// standard one plays at most the words between the slip and the next sync
// slot, one block of 128 (four pieces), before it falls silent.
TEST(AptxCodec, SlipsAnywhereNeverPlayNoise) {
    std::mt19937 rng(20261213);
    for (const int type : {256, 272}) {
        for (const int mode : {10, 20}) {
            const int channels = mode == 10 ? 1 : 2;
            const AudioFormat f = Format(type, mode, 384);
            CAptxStdCodec std;
            CAptxEnhCodec enh;
            CCodec& codec = type == 256 ? static_cast<CCodec&>(std) : static_cast<CCodec&>(enh);
            const std::vector<uint8_t> clean = Coded(codec, f, aptxtest::Tone(3 * 48000, channels, 10000, 7000, 1000));
            for (int k = 0; k < 16; ++k) {
                const size_t at = clean.size() / 3 + rng() % (clean.size() / 3);
                const int bits = 1 + static_cast<int>(rng() % 15);
                char what[96];
                std::snprintf(what, sizeof what, "type %d, %d channels, %d bits at byte %zu", type, channels, bits, at);
                codec.SetDecodeFormat(&f);
                ASSERT_EQ(codec.OpenDecoder(), 1);
                const Judged j = JudgePlayed(codec, f, Slipped(clean, at, bits), channels, 10000, 7000, 1000,
                                             clean.size() / 12, clean.size(), what);
                EXPECT_LE(j.garbled, type == 256 ? 4 : 0) << what;
            }
        }
    }
}

// Enhanced apt-X on one channel as the ISDN line carries it (15754 Hz, a
// 10 ms piece of line is 79 bytes): a slip of 1 to 7 bits at every byte of a
// sync cycle of 16 words, in cycles that fall differently on the decoder's
// halves of 16 frames and on the pieces the line hands over. Each piece the
// decoder plays is judged by fitting the tone: whatever it plays from a
// little before the slip on is the tone, never sound that is not the tone.
// The words stay slipped, or the line's framing finds them whole again a
// little later (a word lost), after which the tone comes back, its first
// piece maybe still settling.
TEST(AptxCodec, EnhancedSlipOfBitsAtAnyPlaceOfItsSyncCycleIsNeverNoise) {
    constexpr int kCycleBytes = 32;
    const AudioFormat f = Format(272, 10, 384);
    for (const double hz : {1341.0, 7000.0}) {  // 440 Hz and 2.3 kHz at 15754 Hz
        CAptxEnhCodec codec;
        const std::vector<uint8_t> clean = Coded(codec, f, aptxtest::Tone(5200 * 4, 1, 10000, hz));
        int runs = 0, noisy = 0;
        for (const size_t firstCycle : {100u, 101u, 106u}) {
            for (int into = 0; into < kCycleBytes; ++into) {
                for (int bits = 1; bits <= 7; ++bits) {
                    for (const bool whole : {false, true}) {
                        const size_t at = firstCycle * kCycleBytes + static_cast<size_t>(into);
                        std::vector<uint8_t> wire = clean;
                        if (whole) wire = Slipped(wire, at + 300, 16 - bits);
                        wire = Slipped(wire, at, bits);
                        const int piece = whole ? 79 : 57;  // 10 ms, or pieces that fall elsewhere
                        codec.SetDecodeFormat(&f);
                        ASSERT_EQ(codec.OpenDecoder(), 1);
                        std::vector<int16_t> buffer(static_cast<size_t>(codec.GetDecodeFrameSize(&f)) / 2);
                        int noise = 0, played = 0;
                        double worst = 200;
                        size_t worstAt = 0;
                        bool silent = false;  // the piece before was held back
                        for (size_t pos = 0; wire.size() - pos >= static_cast<size_t>(piece);) {
                            int consumed = 0;
                            const int n = codec.Decode(&wire[pos], piece, &consumed, buffer.data(),
                                                       static_cast<int>(buffer.size() * 2));
                            ASSERT_GT(consumed, 0);
                            // The decoder plays 15 words late: from 2 pieces before the slip on.
                            // A decoder that locks again starts from rest: the first piece of
                            // its sound may be its settling.
                            const bool judged = pos + 2 * static_cast<size_t>(piece) >= at;
                            const bool settling = silent;
                            silent = judged && n < 8 * (consumed / 2);
                            if (n > 0 && judged && !settling) {
                                ++played;
                                const ToneFit fit = FitTone(buffer.data(), 0, static_cast<size_t>(n / 2), 1, 0, hz,
                                                            48000.0);
                                // A tone still settling to its level is no noise.
                                const double snr = Db(fit.amplitude / std::sqrt(2.0) / std::max(fit.residualRms, 1e-9));
                                if (snr < worst) worst = snr, worstAt = pos;
                                noise += snr < 20;
                            }
                            pos += static_cast<size_t>(consumed);
                        }
                        ++runs;
                        if (noise) {
                            ++noisy;
                            ADD_FAILURE() << hz << " Hz, " << bits << " bits at byte " << into << " of cycle "
                                          << firstCycle << (whole ? ", whole again 300 bytes on" : "") << ": "
                                          << noise << " of " << played << " pieces noise, the worst " << worst
                                          << " dB SNR at byte " << worstAt;
                        }
                    }
                }
            }
        }
        std::printf("%.0f Hz: %d slips, %d of them played noise\n", hz, runs, noisy);
    }
}

// A line with bit errors at `rate` (seeded): each bit of the wire inverted
// with that chance.
std::vector<uint8_t> WithBitErrors(std::vector<uint8_t> wire, double rate, uint32_t seed, int* flipped) {
    std::mt19937 rng(seed);
    std::geometric_distribution<long> gap(rate);
    *flipped = 0;
    for (long bit = gap(rng); bit < static_cast<long>(wire.size() * 8); bit += 1 + gap(rng)) {
        wire[static_cast<size_t>(bit / 8)] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        ++*flipped;
    }
    return wire;
}

// Bit errors at the rates an ISDN line may show: the engines hold their lock
// through a sync bit hit by an error, and so does what is played. After the
// first sound every decoded period plays (a bit error costs its click, never
// silence), and the tone stays the tone: its median SNR over 10 ms pieces.
TEST(AptxCodec, BitErrorsOnTheLineCostNoAudio) {
    for (const int type : {256, 272}) {
        for (const int mode : {10, 20}) {
            for (const double rate : {1e-5, 1e-4}) {
                const int channels = mode == 10 ? 1 : 2;
                const AudioFormat f = Format(type, mode, 192);
                CAptxStdCodec std;
                CAptxEnhCodec enh;
                CCodec& codec = type == 256 ? static_cast<CCodec&>(std) : static_cast<CCodec&>(enh);
                // 20 s of tone: 3.8 Mbit of line, some 380 errors at 1e-4.
                const int periods = 20 * 48000;
                int flipped = 0;
                const std::vector<uint8_t> wire =
                    WithBitErrors(Coded(codec, f, aptxtest::Tone(periods, channels, 10000, 1000, 1500)), rate, 1234, &flipped);
                codec.SetDecodeFormat(&f);
                ASSERT_EQ(codec.OpenDecoder(), 1);
                std::vector<int16_t> played;
                std::vector<int16_t> buffer(codec.GetDecodeFrameSize(&f) / 2);
                long silentAfterStart = 0;
                for (size_t pos = 0; wire.size() - pos >= static_cast<size_t>(f.frameBytes);) {
                    int consumed = 0;
                    const int n = codec.Decode(&wire[pos], f.frameBytes, &consumed, buffer.data(), static_cast<int>(buffer.size() * 2));
                    if (consumed <= 0) break;
                    if (n > 0) played.insert(played.end(), buffer.begin(), buffer.begin() + n / 2);
                    else if (!played.empty()) silentAfterStart += 4L * consumed / 2 / channels;
                    pos += static_cast<size_t>(consumed);
                }
                constexpr int kPiece = 480;  // 10 ms at 48 kHz
                std::vector<double> snrs;
                for (size_t p = 4800; p + kPiece <= played.size() / channels; p += kPiece) {
                    const ToneFit fit = FitTone(played.data(), static_cast<int>(p), kPiece, channels, 0, 1000, 48000.0);
                    snrs.push_back(Db(fit.amplitude / std::sqrt(2.0) / std::max(fit.residualRms, 1e-9)));
                }
                std::sort(snrs.begin(), snrs.end());
                const double median = snrs.empty() ? 0 : snrs[snrs.size() / 2];
                const long poor = std::count_if(snrs.begin(), snrs.end(), [](double v) { return v < 20; });
                std::printf("type %d, %d channels, bit errors %g (%d inverted): %ld periods silent after the start "
                            "(%.2f %% of the call), %zu pieces of 10 ms played, %ld below 20 dB SNR, median %.1f dB\n",
                            type, channels, rate, flipped, silentAfterStart, 100.0 * silentAfterStart / periods,
                            snrs.size(), poor, median);
                EXPECT_EQ(silentAfterStart, 0) << type << " " << channels << " " << rate;
                EXPECT_GT(played.size() / channels, static_cast<size_t>(periods - 48000)) << "sound from the first second on";
                EXPECT_GT(median, 30.0);
                EXPECT_LT(poor, static_cast<long>(snrs.size() / 20)) << "clicks, not a garbled stream";
            }
        }
    }
}

// One bit inverted where the standard decoder reads its sync, at each of the
// eleven bits of the slot (ten of the pattern, then the flag), in blocks that
// fall at different places of the decode calls (the slot straddles two calls
// at some of them): the lock rides it and every period after the first sound
// plays.
TEST(AptxCodec, ALoneBitInTheSyncSlotCostsNoSound) {
    constexpr int kWordsPerBlock = 128, kFirstSlotWord = 118, kSlotBits = 11;
    for (const int mode : {10, 20}) {
        const int channels = mode == 10 ? 1 : 2;
        const std::vector<int16_t> pcm = aptxtest::Tone(48000, channels, 10000, 1000, 1500);
        for (const int frameBytes : {32, 48, 176, 384}) {
            const AudioFormat f = Format(256, mode, frameBytes);
            CAptxStdCodec codec;
            const std::vector<uint8_t> clean = Coded(codec, f, pcm);
            codec.SetDecodeFormat(&f);
            for (int bit = 0; bit < kSlotBits; ++bit) {
                for (const int block : {30, 31, 33}) {
                    // Channel 0's word of the slot, least significant byte first: bit 7 is in its first byte.
                    const size_t word = static_cast<size_t>(kWordsPerBlock * block + kFirstSlotWord + bit);
                    std::vector<uint8_t> wire = clean;
                    ASSERT_LT(2 * channels * word, wire.size());
                    wire[2 * channels * word] ^= 0x80;
                    ASSERT_EQ(codec.OpenDecoder(), 1);
                    std::vector<int16_t> buffer(codec.GetDecodeFrameSize(&f) / 2);
                    long played = 0, silentAfterStart = 0;
                    for (size_t pos = 0; wire.size() - pos >= static_cast<size_t>(f.frameBytes);) {
                        int consumed = 0;
                        const int n = codec.Decode(&wire[pos], f.frameBytes, &consumed, buffer.data(),
                                                   static_cast<int>(buffer.size() * 2));
                        if (consumed <= 0) break;
                        if (n > 0) played += n;
                        else if (played > 0) silentAfterStart += 4L * consumed / 2 / channels;
                        pos += static_cast<size_t>(consumed);
                    }
                    EXPECT_GT(played, 0);
                    EXPECT_EQ(silentAfterStart, 0) << channels << " channels, calls of " << frameBytes
                                                   << " bytes, slot bit " << bit << " of block " << block;
                }
            }
        }
    }
}

TEST(AptxCodec, BothTypesCarryATone) {
    for (const int type : {256, 272}) {
        for (const int mode : {10, 20}) {
            const int channels = mode == 10 ? 1 : 2;
            const AudioFormat f = Format(type, mode, 384);
            const std::vector<int16_t> pcm = aptxtest::Tone(48000, channels, 10000, 1000, 1500);
            CAptxStdCodec std;
            CAptxEnhCodec enh;
            CCodec& codec = type == 256 ? static_cast<CCodec&>(std) : static_cast<CCodec&>(enh);
            const std::vector<int16_t> out = Through(codec, f, pcm);
            // Silence before sync is dropped, so the output is shorter: align by search.
            const int missing = static_cast<int>(pcm.size() - out.size()) / channels;
            for (int c = 0; c < channels; ++c) {
                const aptxtest::LagSnr r =
                    aptxtest::BestLag(pcm, out, channels, c, -missing - 200, -missing + 200, 36000, 47000);
                std::printf("type %d, %d channels, channel %d: %.1f dB\n", type, channels, c, r.snr);
                EXPECT_GE(r.snr, 45) << type << " " << channels << " " << c;
            }
        }
    }
}

TEST(AptxCodec, EnhancedDecoderRelocksAfterAnOddByteSlip) {
    for (const int mode : {10, 20}) {
        const int channels = mode == 10 ? 1 : 2;
        const AudioFormat f = Format(272, mode, 384);
        const std::vector<int16_t> pcm = aptxtest::Tone(96000, channels, 10000, 1000, 1500);
        CAptxEnhCodec codec;
        const std::vector<int16_t> out = Through(codec, f, pcm, 20001 * channels);
        EXPECT_TRUE(codec.IsDecoderSynced());
        EXPECT_EQ(codec.GetRealignments(), 1);
        const int missing = static_cast<int>(pcm.size() - out.size()) / channels;
        for (int c = 0; c < channels; ++c) {
            const aptxtest::LagSnr r =
                aptxtest::BestLag(pcm, out, channels, c, -missing - 200, -missing + 200, 84000, 95000);
            EXPECT_GE(r.snr, 45) << channels << " channels, channel " << c;
        }
    }
}

}  // namespace

namespace {

// Found by EnhancedAptxDecoderFuzz: a realignment due right after the last
// step of a block once reported one byte more than was offered.
TEST(AptxCodec, RealignmentAtTheEndOfABlockStaysInsideTheOffer) {
    FILE* f = std::fopen(VELMORA_TEST_DATA "/corpus/EnhancedAptxDecoderFuzz/regression_realign_at_block_end", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> data(4096);
    data.resize(std::fread(data.data(), 1, data.size(), f));
    std::fclose(f);
    ASSERT_GT(data.size(), 2u);
    AudioFormat format = Format(272, (data[0] & 1) ? 20 : 10, 4 + (data[1] & 63) * 4);
    CAptxEnhCodec codec;
    codec.SetDecodeFormat(&format);
    ASSERT_EQ(codec.OpenDecoder(), 1);
    std::vector<int16_t> pcm(static_cast<size_t>(codec.GetDecodeFrameSize(&format)) / 2);
    int realignedOffers = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t pos = 2; pos < data.size();) {
            const int offer = static_cast<int>(std::min<size_t>(data.size() - pos, format.frameBytes));
            int consumed = 0;
            const int before = codec.GetRealignments();
            codec.Decode(&data[pos], offer, &consumed, pcm.data(), static_cast<int>(pcm.size() * 2));
            ASSERT_LE(consumed, offer);
            if (codec.GetRealignments() != before) ++realignedOffers;
            if (consumed == 0) break;
            pos += static_cast<size_t>(consumed);
        }
    }
    EXPECT_GT(realignedOffers, 0);
}

}  // namespace
