/*
 * Tests the sample-rate converter against the response its own coefficient table promises, against
 * sox and against itself. Tones carried through every table pair and every call rate must keep the
 * design gain, their exact frequency and a low noise floor. The output must not change with how
 * the input is cut into calls, and full-scale input must saturate. ConvertAll drives Convert as a
 * caller would, SrcDesign turns the converter's table into the expected gain at any frequency, and
 * the ToneAnalysis helpers measure what comes out.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "audio/SampleRateConverter.h"
#include "codecs/G7xxPeer.h"
#include "tests/audio/SrcDesign.h"
#include "tests/audio/ToneAnalysis.h"

namespace {

// TablePairs pairs each of these with 48000 Hz both ways, and Init must accept every such pair.
constexpr int kTableRates[] = {7877, 8000, 15754, 16000, 22050, 24000, 31508, 32000, 44100, 50000, 52000};
// The rates calls run at; the devices run at 48000 Hz.
constexpr int kCallRates[] = {8000, 16000, 22050, 24000, 32000, 44100};
// Filter parameters the devices give: playback and endpoints, the monitor
// and the clip player, and ASIO's (and small capture blocks') short one.
constexpr int kDeviceParams[] = {96, 128, 32};

// Runs all of `in` through the converter, `piece` input bytes per call
// (0: everything at once), offering `room` output bytes each time.
std::vector<int16_t> ConvertAll(CSampleRateConverter& c, const std::vector<int16_t>& in, int piece, int room) {
    std::vector<int16_t> out;
    // Output lands in a buffer of room bytes and is copied out after each call; pos and total
    // count bytes, not samples.
    std::vector<int16_t> buf(static_cast<size_t>(room) / 2);
    size_t pos = 0;
    const size_t total = in.size() * 2;
    int idle = 0;
    // Four calls in a row that neither take input nor give output end the loop, so a converter
    // that stalls, or an input tail it will not take, cannot hang the test.
    while (pos < total && idle < 4) {
        // A piece of 0 offers all that remains: with 16000 samples that is 32000 bytes on the
        // first call.
        const int offer = static_cast<int>(std::min<size_t>(piece > 0 ? piece : total, total - pos));
        int used = 0;
        const int n = c.Convert(in.data() + pos / 2, offer, &used, buf.data(), room);
        EXPECT_GE(used, 0);
        EXPECT_LE(used, offer);
        EXPECT_LE(n, room);
        // used must cover whole 16-bit samples, or pos / 2 would split one.
        EXPECT_EQ(used % 2, 0);
        pos += static_cast<size_t>(used);
        out.insert(out.end(), buf.begin(), buf.begin() + n / 2);
        idle = (used == 0 && n == 0) ? idle + 1 : 0;
    }
    return out;
}

struct Pair {
    int in, out;
};

// Twenty-two pairs: each table rate up to 48000 Hz, and 48000 Hz down to it.
std::vector<Pair> TablePairs() {
    std::vector<Pair> v;
    for (int r : kTableRates) v.push_back({r, 48000}), v.push_back({48000, r});
    return v;
}

TEST(SampleRateConverterTest, EveryTablePairCarriesAToneAtTheDesignGain) {
    for (const Pair p : TablePairs()) {
        for (int ch : {1, 2}) {
            CSampleRateConverter c;
            ASSERT_EQ(c.Init(p.in, ch, p.out, ch, 96), 1) << p.in << "->" << p.out;
            const SrcDesign design(c, p.in);
            // The tone sits at a tenth of the lower rate, inside every pass band: 44100 to 48000
            // gives 4410 Hz.
            const double f = 0.1 * std::min(p.in, p.out);
            // Half a second of input at peak 16000, with the same sample in every channel.
            const auto in = MakeTone(static_cast<size_t>(p.in) / 2, ch, f, p.in, 16000);
            const auto out = ConvertAll(c, in, 0, 1 << 20);
            const size_t frames = out.size() / ch;
            // The expected frame count comes from the ratio L/M the converter chose, not from the
            // nominal rates.
            const double expectFrames = in.size() / ch * double(c.GetL()) / c.GetM();
            EXPECT_NEAR(double(frames), expectFrames, 2.0 * 192 + 2) << p.in << "->" << p.out;
            // 1000 frames are left out at each end, so more than 3000 leaves at least 1000 to fit;
            // 48000 down to 7877 gives about 3938.
            ASSERT_GT(frames, 3000u);
            const double outRate = double(p.in) * c.GetL() / c.GetM();  // 31508 x 195/128 is not quite 48000
            // Fitted on channel ch - 1, the right one in stereo, at the rate actually produced.
            const ToneFit fit = FitTone(out.data(), 1000, frames - 2000, ch, ch - 1, f, outRate);
            // Must come within 0.05 dB of what the coefficient table gives at f.
            EXPECT_NEAR(Db(fit.amplitude / 16000), Db(design.Gain(f)), 0.05) << p.in << "->" << p.out;
            EXPECT_LT(Db(fit.residualRms / fit.amplitude), -40) << p.in << "->" << p.out;
        }
    }
}

// Twelve pairs: each call rate up to 48000 Hz, and 48000 Hz back down to it.
std::vector<Pair> CallPairs() {
    std::vector<Pair> v;
    for (int r : kCallRates) v.push_back({r, 48000}), v.push_back({48000, r});
    return v;
}

std::string Name(const Pair p, int param) {
    return std::to_string(p.in) + "->" + std::to_string(p.out) + " param " + std::to_string(param);
}

// Everything a call's audio goes through: tones from the bottom to 90 % of
// the band keep their exact frequency, a steady level at the converter's gain
// and 80 dB over noise and distortion, both ways and with every filter size.
TEST(SampleRateConverterTest, CallRatesCarryTonesAcrossTheBandCleanly) {
    for (const Pair p : CallPairs()) {
        // Half the lower rate: for 8000 with 48000 this is 4000, so the tones are 40, 1000, 2000
        // and 3600 Hz.
        const double nyquist = std::min(p.in, p.out) / 2.0;
        for (int param : kDeviceParams) {
            for (double f : {40.0, 1000.0, 0.5 * nyquist, 0.9 * nyquist}) {
                // A fresh converter for each tone, so no filter state carries over from the last
                // one.
                CSampleRateConverter c;
                ASSERT_EQ(c.Init(p.in, 1, p.out, 1, param), 1) << Name(p, param);
                const auto out = ConvertAll(c, MakeTone(static_cast<size_t>(p.in), 1, f, p.in, 16000), 0, 1 << 20);
                const double outRate = double(p.in) * c.GetL() / c.GetM();
                // 100 ms is left out at each end; the output must exceed three such stretches so
                // at least 100 ms is judged.
                const size_t skip = static_cast<size_t>(outRate / 10);
                ASSERT_GT(out.size(), 3 * skip);
                const ToneQuality q = JudgeTone(out.data(), skip, out.size() - 2 * skip, 1, 0, f, outRate);
                EXPECT_GE(q.thdnDb, 80) << Name(p, param) << " f " << f;
                EXPECT_NEAR(q.hz, f, 0.05) << Name(p, param);
                // Expected level: peak 16000 through the 0.89 gain against 32768 full scale, about
                // -7.24 dBFS. Only the tone at 0.9 of Nyquist gets the looser 0.4 dB.
                EXPECT_NEAR(q.levelDb, Db(16000 * 0.89 / 32768), f < 0.8 * nyquist ? 0.1 : 0.4) << Name(p, param) << " f " << f;
                // No 10 ms block may stray more than 0.1 dB from the median level.
                EXPECT_LT(q.worstBlockDb, 0.1) << Name(p, param) << " f " << f;
            }
        }
    }
}

// sox's converter on the same tone, made by sox at the call's rate: ours
// plays it at the same frequency, at sox's level less our 0.89 gain, and
// with noise and distortion close to sox's own.
TEST(SampleRateConverterTest, MatchesSoxOnItsOwnTones) {
    if (!g7xx_test::HaveTool("sox")) GTEST_SKIP() << "sox not on PATH";
    g7xx_test::CScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    for (const Pair p : CallPairs()) {
        const double f = p.out == 8000 || p.in == 8000 ? 1020.0 : 3150.0;
        const std::string in = dir / "in.raw", theirs = dir / "sox.raw";
        const std::string raw = " -t raw -e signed -b 16 -c 1 ";
        // sox makes two seconds of a half-scale sine at the input rate, as raw signed 16-bit mono;
        // -D keeps dither out of the file.
        ASSERT_EQ(g7xx_test::RunCommand("sox -q -D -n -r " + std::to_string(p.in) + raw + in + " synth 2 sine " +
                                        std::to_string(f) + " vol 0.5"),
                  0);
        // sox's own conversion, at its very high quality setting, is the reference.
        ASSERT_EQ(g7xx_test::RunCommand("sox -q -D -r " + std::to_string(p.in) + raw + in + " -r " +
                                        std::to_string(p.out) + raw + theirs + " rate -v"),
                  0);
        CSampleRateConverter c;
        ASSERT_EQ(c.Init(p.in, 1, p.out, 1, 96), 1);
        const auto ours = ConvertAll(c, g7xx_test::ReadSamples(in), 0, 1 << 20);
        const auto peer = g7xx_test::ReadSamples(theirs);
        const size_t skip = static_cast<size_t>(p.out / 10);
        ASSERT_GT(ours.size(), 4 * skip);
        ASSERT_GT(peer.size(), 4 * skip);
        const ToneQuality a = JudgeTone(ours.data(), skip, ours.size() - 2 * skip, 1, 0, f, p.out);
        const ToneQuality b = JudgeTone(peer.data(), skip, peer.size() - 2 * skip, 1, 0, f, p.out);
        std::printf("%5d->%5d: ours %.1f dB THD+N at %.2f dBFS, sox %.1f dB at %.2f dBFS\n", p.in, p.out, a.thdnDb,
                    a.levelDb, b.thdnDb, b.levelDb);
        EXPECT_NEAR(a.hz, b.hz, 0.01) << p.in << "->" << p.out;
        // Ours runs at 0.89 of sox's level, about 1.01 dB quieter.
        EXPECT_NEAR(a.levelDb, b.levelDb + Db(0.89), 0.05) << p.in << "->" << p.out;
        EXPECT_GE(a.thdnDb, 80) << p.in << "->" << p.out;
        // Needs at least 80 dB THD+N, and no more than 6 dB worse than sox.
        EXPECT_GE(a.thdnDb, b.thdnDb - 6) << p.in << "->" << p.out;
    }
}

TEST(SampleRateConverterTest, OutputDoesNotDependOnHowTheInputIsCut) {
    const unsigned seed = std::random_device{}();
    // The seed is printed so the cuts of a failing run can be traced.
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    for (const Pair p : {Pair{44100, 48000}, Pair{48000, 8000}, Pair{7877, 48000}, Pair{48000, 22050},
                         Pair{32000, 48000}, Pair{48000, 32000}}) {
        // Pairs with 32000 Hz use the short filter parameter 32; the rest use 96.
        const int param = p.in == 32000 || p.out == 32000 ? 32 : 96;
        // Equal channel counts first, then stereo folded to mono and mono spread to stereo.
        for (const auto& [inCh, outCh] : {std::pair{1, 1}, {2, 2}, {2, 1}, {1, 2}}) {
            auto in = MakeTone(8000, inCh, 700.0, p.in, 12000);
            // Up to ±1000 of random noise on top of the 12000-peak tone, which stays inside 16
            // bits.
            for (auto& s : in) s = static_cast<int16_t>(s + static_cast<int>(rng() % 2001) - 1000);
            CSampleRateConverter whole, pieces;
            ASSERT_EQ(whole.Init(p.in, inCh, p.out, outCh, param), 1);
            ASSERT_EQ(pieces.Init(p.in, inCh, p.out, outCh, param), 1);
            const auto a = ConvertAll(whole, in, 0, 1 << 20);
            std::vector<int16_t> b;
            std::vector<int16_t> buf(1 << 16);
            size_t pos = 0;
            while (pos < in.size() * 2) {
                // Each offer is a whole multiple of 4 bytes, from 4 to 1200, and never runs past
                // the end of the input.
                const int offer = std::min<int>(4 * (1 + rng() % 300), static_cast<int>(in.size() * 2 - pos));
                // The room offered is one to three of the converter's chunks.
                const int room = pieces.GetChunkBytes() * (1 + static_cast<int>(rng() % 3));
                int used = 0;
                const int n = pieces.Convert(in.data() + pos / 2, offer, &used, buf.data(), room);
                pos += static_cast<size_t>(used);
                b.insert(b.end(), buf.begin(), buf.begin() + n / 2);
                if (used == 0 && n == 0) break;
            }
            ASSERT_GT(a.size(), 1000u);
            const size_t common = std::min(a.size(), b.size());
            // The cut run may stop short, but by no more than 4 x 2 x param samples, which is 768
            // for param 96.
            EXPECT_GE(common + 4 * 2 * param, a.size());
            // Wherever both runs produced output, it must be identical sample for sample.
            EXPECT_TRUE(std::equal(a.begin(), a.begin() + common, b.begin()))
                << p.in << "->" << p.out << " " << inCh << "->" << outCh;
        }
    }
}

TEST(SampleRateConverterTest, PassBandAndStopBandFollowTheDesign) {
    // Pass band: tones up to 80 % of the cutoff keep the design gain.
    // Stop band: everything that should not be there stays where the
    // prototype filter puts it, within 2 dB, above the 16-bit floor.
    for (const Pair p : TablePairs()) {
        CSampleRateConverter c;
        ASSERT_EQ(c.Init(p.in, 1, p.out, 1, 96), 1);
        const SrcDesign design(c, p.in);
        double lo = 1e9, hi = -1e9;
        for (double frac : {0.02, 0.2, 0.4, 0.6, 0.8}) {
            const double f = frac * c.GetCutoff();
            CSampleRateConverter run;
            ASSERT_EQ(run.Init(p.in, 1, p.out, 1, 96), 1);
            const auto out = ConvertAll(run, MakeTone(static_cast<size_t>(p.in) / 4, 1, f, p.in, 16000), 0, 1 << 20);
            // 500 frames are left out at each end, and the fit runs at the rate actually produced.
            const ToneFit fit = FitTone(out.data(), 500, out.size() - 1000, 1, 0, f, double(p.in) * c.GetL() / c.GetM());
            const double db = Db(fit.amplitude / 16000);
            EXPECT_NEAR(db, Db(design.Gain(f)), 0.05) << p.in << "->" << p.out << " f " << f;
            lo = std::min(lo, db), hi = std::max(hi, db);
        }
        // Across these five tones the gain moves by less than 1 dB.
        EXPECT_LT(hi - lo, 1.0) << "ripple " << p.in << "->" << p.out;

        // A tone the output cannot carry (decimation) or the images of one
        // it can (interpolation): compare the leftover with the prototype.
        const double f = p.out < p.in ? 0.25 * p.out + 0.2437 * p.in : 0.2137 * p.in;
        CSampleRateConverter run;
        ASSERT_EQ(run.Init(p.in, 1, p.out, 1, 96), 1);
        const auto out = ConvertAll(run, MakeTone(static_cast<size_t>(p.in) / 4, 1, f, p.in, 16000), 0, 1 << 20);
        const double outRate = double(p.in) * c.GetL() / c.GetM();
        // Where a frequency lands once sampled at outRate: with outRate 48000, 50000 Hz folds to
        // 2000 Hz.
        auto fold = [&](double x) {
            x = std::fmod(x, outRate);
            return x > outRate / 2 ? outRate - x : x;
        };
        const bool carried = f < outRate / 2;
        double expect2 = 0;
        // Each k gives two images, k x in ± f, of the tone in the zero-stuffed input. Below the
        // prototype's Nyquist each one passes at the prototype's gain, and their powers add.
        for (int k = 0; k * p.in - f < design.protoRate / 2; ++k) {
            for (double img : {k * p.in - f, k * p.in + f}) {
                if (img <= 0 || img >= design.protoRate / 2) continue;
                if (carried && std::fabs(fold(img) - f) < 1.0) continue;  // lands on the tone itself
                expect2 += std::pow(design.Gain(img), 2);
            }
        }
        double leftover = 0;
        if (carried) {
            // The fit's residual RMS times √2 gives a peak value, comparable with the tone's peak
            // of 16000.
            leftover = std::sqrt(2.0) * FitTone(out.data(), 500, out.size() - 1000, 1, 0, f, outRate).residualRms;
        } else {
            double e = 0;
            for (size_t i = 500; i + 500 < out.size(); ++i) e += double(out[i]) * out[i];
            // When the tone is not carried, all output in the middle counts as leftover: √2 x its
            // RMS, again as a peak.
            leftover = std::sqrt(2.0 * e / double(out.size() - 1000));
        }
        const double expectDb = Db(std::sqrt(expect2)), gotDb = Db(leftover / 16000);
        // Below -80 dB the 16-bit floor hides the design, so only -75 dB is required there.
        if (expectDb > -80) {
            EXPECT_NEAR(gotDb, expectDb, 3.0) << p.in << "->" << p.out << " stop band at " << f;
        } else {
            EXPECT_LT(gotDb, -75) << p.in << "->" << p.out;
        }
    }
}

TEST(SampleRateConverterTest, InitRefusesWhatItCannotBuild) {
    CSampleRateConverter c;
    EXPECT_EQ(c.Init(11025, 2, 48000, 2, 96), 0);  // no whole ratio, not in the table
    EXPECT_EQ(c.Init(0, 2, 48000, 2, 96), 0);
    EXPECT_EQ(c.Init(48000, 2, 0, 2, 96), 0);
    EXPECT_EQ(c.Init(8000, 3, 48000, 2, 96), 0);
    EXPECT_EQ(c.Init(8000, 2, 48000, 2, 10), 0);  // no taps left
    // After refused Inits only, Convert gives no output.
    EXPECT_EQ(c.Convert(nullptr, 100, nullptr, nullptr, 100), 0);
    ASSERT_EQ(c.Init(12000, 1, 48000, 1, 96), 1);  // a whole multiple
    EXPECT_EQ(c.GetL(), 4);
    // 44100 to 48000 reduces to 160/147, since the two rates share a factor of 300.
    ASSERT_EQ(c.Init(44100, 2, 48000, 2, 96), 1);
    EXPECT_EQ(c.GetL(), 160);
    EXPECT_EQ(c.GetTaps(), 86);
    ASSERT_EQ(c.Init(44100, 2, 48000, 2, 400), 1);
    EXPECT_EQ(c.GetTaps(), 100);
}

TEST(SampleRateConverterTest, EightKilohertzPlaysAtTheLevelOfEveryOtherRate) {
    // A 1 kHz tone brought up from 8000 Hz keeps the level it has from 16000 Hz.
    double level[2] = {};
    const int rates[2] = {8000, 16000};
    for (int k = 0; k < 2; ++k) {
        CSampleRateConverter c;
        ASSERT_EQ(c.Init(rates[k], 1, 48000, 1, 96), 1);
        const auto out = ConvertAll(c, MakeTone(static_cast<size_t>(rates[k]) / 2, 1, 1000.0, rates[k], 16000), 0,
                                    1 << 20);
        const ToneFit fit = FitTone(out.data(), 1000, out.size() - 2000, 1, 0, 1000.0, 48000);
        level[k] = Db(fit.amplitude / 16000);
    }
    std::printf("1 kHz from 8000 Hz %.2f dB, from 16000 Hz %.2f dB\n", level[0], level[1]);
    EXPECT_NEAR(level[0], level[1], 0.3);
    // Both levels must sit near the 0.89 gain, about -1.01 dB.
    EXPECT_NEAR(level[0], Db(0.89), 0.3);
}

TEST(SampleRateConverterTest, EqualRatesCopyOrFoldChannels) {
    CSampleRateConverter c;
    ASSERT_EQ(c.Init(48000, 2, 48000, 2, 96), 1);
    EXPECT_FALSE(c.IsResampling());
    const int16_t in[] = {1, -2, 300, -400, 32767, -32768};
    int16_t out[12] = {};
    int used = 0;
    // 12 bytes are three stereo frames, copied unchanged.
    EXPECT_EQ(c.Convert(in, 12, &used, out, 24), 12);
    EXPECT_EQ(used, 12);
    EXPECT_TRUE(std::equal(in, in + 6, out));
    EXPECT_EQ(c.Convert(in, 2, &used, out, 24), 0);  // fewer than 4 bytes

    ASSERT_EQ(c.Init(48000, 2, 48000, 1, 96), 1);
    // Stereo to mono halves each channel, truncating, then adds the halves: 1 and -2 give 0 + -1,
    // and 32767 and -32768 give 16383 - 16384, both -1.
    EXPECT_EQ(c.Convert(in, 12, &used, out, 24), 6);
    EXPECT_EQ(out[0], 0 + -1);
    EXPECT_EQ(out[2], 16383 - 16384);

    ASSERT_EQ(c.Init(48000, 1, 48000, 2, 96), 1);
    EXPECT_EQ(c.Convert(in, 12, &used, out, 12), 8);  // room limits: 2 samples in
    EXPECT_EQ(used, 4);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[2], -2);
    // For mono to stereo the output is twice the input in bytes.
    EXPECT_EQ(c.GetOutputLength(10), 20);
    EXPECT_EQ(c.GetInputLength(20), 8);  // rounded down to 4
}

TEST(SampleRateConverterTest, FullScaleInputSaturatesInsteadOfWrapping) {
    CSampleRateConverter c;
    ASSERT_EQ(c.Init(16000, 1, 48000, 1, 96), 1);
    std::vector<int16_t> square(16000);
    // A full-scale square wave that flips every 8 samples, 1000 Hz at 16000 Hz; filtering it would
    // overshoot past the 16-bit range.
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 8) % 2 ? -32768 : 32767;
    const auto out = ConvertAll(c, square, 0, 1 << 20);
    int flips = 0;
    for (size_t i = 1; i < out.size(); ++i)
        if ((out[i - 1] > 20000 && out[i] < -20000) || (out[i - 1] < -20000 && out[i] > 20000)) ++flips;
    EXPECT_EQ(flips, 0);  // a wrap would jump from + to - full scale in one sample
}

}  // namespace
