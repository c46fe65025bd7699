/*
 * Runs the quantisation loops for the granules of one frame. Each call prepares one granule's
 * channel loops, and only the call for the last granule searches gains. Members, in slot
 * 2*granule+channel, are grouped by the iteration mode so that a group's gains rise together until
 * its summed bits fit its summed budget. Each pass then forces part2_3 under 12 bits, measures
 * distortion, keeps the least distorted settings per group in frame.info and amplifies distorted
 * bands for the next pass. The kept settings are finally requantised and counted into frame.values
 * with their signs restored, and frame.complete marks the result ready.
 */
#include "mp3enc/l3core/core/quant/LoopKernel.h"

#include <algorithm>
#include <cmath>

#include "mp3enc/l3core/core/cmdllib/uci/Uci.h"
#include "mp3enc/l3core/core/quant/ScalefactorBits.h"
#include "mp3enc/util/AlignedAlloc.h"

namespace {

constexpr int kMaxPart23 = 4095;  // 12 bits of side information
// A step search that has not settled after this many estimates finishes in
// unit steps; the estimate alone could swing about the budget for ever.
constexpr int kMaxEstimates = 64;

// Up to four members, each a slot 2*granule+channel into the kernel's loop, budget and info
// arrays.
struct Group {
    int member[4];
    int count;
};

// Walks blocks of granulesPerGroup granules by channelsPerGroup channels, clipping each block at
// the frame's edge. With two granules and two channels, mode 0 gives four single groups and mode 3
// gives one group of slots 0, 1, 2 and 3.
int GroupsOf(const LoopKernel* k, Group* groups) {
    int n = 0;
    for (int g0 = 0; g0 < k->granules; g0 += k->granulesPerGroup)
        for (int c0 = 0; c0 < k->channels; c0 += k->channelsPerGroup) {
            Group& grp = groups[n++];
            grp.count = 0;
            for (int g = g0; g < std::min(g0 + k->granulesPerGroup, k->granules); ++g)
                for (int c = c0; c < std::min(c0 + k->channelsPerGroup, k->channels); ++c) grp.member[grp.count++] = 2 * g + c;
        }
    return n;
}

// baseGain is the gain the member had before this rate search, so every step is taken from that
// same starting point.
struct Member {
    ChannelLoop* loop;
    int baseGain;
    int bits;
};

// Requantises every member with gain base + step (at most 105); returns how
// many gains changed and sets the total.
int StepAll(Member* m, int count, int step, int* total) {
    int changed = 0;
    *total = 0;
    for (int i = 0; i < count; ++i) {
        GranuleInfo& info = m[i].loop->info;
        const int gain = std::min(m[i].baseGain + step, kMaxGain);
        if (gain != info.globalGain) ++changed;
        info.globalGain = gain;
        m[i].bits = QuantiseAndCount(m[i].loop, &info, false);
        *total += m[i].bits;
    }
    return changed;
}

int Estimate(int total, int budget, int extent) {
    if (total == budget) return 0;
    // The step is the bit excess scaled by 16/3 per coded line. For example, total 1200, budget
    // 1000 and extent 400 give 3200/1200 = 2.67, which rounds half away from zero to 3.
    const double d = 16.0 * (total - budget) / (3.0 * std::max(extent, 1));
    const int r = static_cast<int>(d < 0 ? -std::floor(-d + 0.5) : std::floor(d + 0.5));
    // The step is never zero. Total 990 against budget 1000 and extent 400 gives -0.13, which
    // rounds to 0 and is then forced to -1.
    return total > budget ? std::max(r, 1) : std::min(r, -1);
}

// Brings the group's bits to its budget by raising all gains alike; 0 when
// no gain can rise any more and the budget is still exceeded.
int RateLoop(LoopKernel* k, const Group& grp) {
    // Members are first counted at the gains they already hold, so a group that fits needs no
    // search.
    Member m[4];
    int total = 0, budget = 0, extent = 0;
    for (int i = 0; i < grp.count; ++i) {
        ChannelLoop* loop = k->loop[grp.member[i]];
        m[i] = {loop, loop->info.globalGain, QuantiseAndCount(loop, &loop->info, false)};
        total += m[i].bits;
        budget += k->budget[grp.member[i]];
        extent += loop->extent;
    }
    if (total <= budget) return 1;
    int taken = 0;
    int d = Estimate(total, budget, extent);
    // A first estimate of 1 already means unit steps, so the search goes straight to stepping one
    // at a time.
    bool unit = d == 1;
    for (int estimates = 0;; ++estimates) {
        int next = taken + d;
        // Steps are cumulative offsets from baseGain and never fall below it, so d is cut to what
        // the clamp actually allowed.
        if (next < 0) next = 0;
        d = next - taken;
        // When every member sits at kMaxGain, no step can lower the bits any further, and the
        // group has failed.
        if (StepAll(m, grp.count, next, &total) == 0 && total > budget) return 0;
        taken = next;
        if (!unit) {
            // Estimates stop on an exact hit, on a step back that lands under budget, or after
            // kMaxEstimates. From then on, unit steps of +1 run until the total fits.
            if (total == budget || (d < 0 && total < budget) || estimates >= kMaxEstimates) {
                unit = true;
            } else {
                d = Estimate(total, budget, extent);
                if (d == 1) unit = true;
                continue;
            }
        }
        if (total <= budget) return 1;
        d = 1;
    }
}

// part2_3_length has 12 bits.
void FitPart23(ChannelLoop* loop) {
    GranuleInfo& info = loop->info;
    while (info.part2Length + info.huffman.part3Length > kMaxPart23 && info.globalGain < kMaxGain) {
        ++info.globalGain;
        QuantiseAndCount(loop, &info, false);
    }
}

// The group's worst distortion ratio: the largest maxRatio among its members.
float GroupRatio(const GranuleInfo* infos, const Group& grp) {
    float r = 0.0f;
    for (int i = 0; i < grp.count; ++i) r = std::max(r, infos[grp.member[i]].maxRatio);
    return r;
}

int Amplify(LoopKernel* k, const Group& grp) {
    int amplified = 0;
    // Mode 1 amplifies only the member with the largest maxRatio, taking the first one on ties,
    // and only if it has distorted bands. Every other mode passes itself to AmplifyBands for each
    // distorted member.
    if (k->amplifyMode == 1) {
        int worst = -1;
        for (int i = 0; i < grp.count; ++i) {
            const GranuleInfo& info = k->loop[grp.member[i]]->info;
            if (worst < 0 || info.maxRatio > k->loop[worst]->info.maxRatio) worst = grp.member[i];
        }
        if (worst >= 0 && k->loop[worst]->info.distortedBands > 0)
            amplified += AmplifyBands(k->loop[worst], &k->loop[worst]->info, k->amplifyMode);
        return amplified;
    }
    for (int i = 0; i < grp.count; ++i) {
        ChannelLoop* loop = k->loop[grp.member[i]];
        if (loop->info.distortedBands > 0) amplified += AmplifyBands(loop, &loop->info, k->amplifyMode);
    }
    return amplified;
}

}  // namespace

LoopKernel* CreateLoopKernel(int sampleRate, int channels) {
    if (channels < 1 || channels > 2) return nullptr;
    // The allocation is zeroed, so any loop slot that never gets a channel loop stays null.
    auto* k = static_cast<LoopKernel*>(AlignedCalloc(1, sizeof(LoopKernel), __FILE__, __LINE__));
    if (!k) return nullptr;
    k->channels = channels;
    // Sample rates above 24000 give two granules per frame, and lower rates give one.
    k->granules = sampleRate > 24000 ? 2 : 1;
    k->amplifyMode = 1;
    k->maxOuterLoops = 400;
    int itm = 2;
    UciGetInt("amp", 0, 3, "amplify mode",
              "0 = ALL DISTORTED 1=WORST DISTORTED 2=MEAN IF ALL DISTORTED 3=MEAN IF 90% DISTORTED", &k->amplifyMode);
    // A switch is on only when the interface set it (its flag for the bit rate and quality).
    UciGetSwitch("hfs", "huffman full search", "after last loop run, perform a full huffman search", &k->fullSearch);
    UciGetInt("mol", 1, 1000, "max outer loops", "The maximum number of outer loops that will be executed",
              &k->maxOuterLoops);
    UciGetInt("itm", 0, 4, "iteration mode", "", &itm);
    k->amplifyMode = std::clamp(k->amplifyMode, 0, 3);
    k->maxOuterLoops = std::clamp(k->maxOuterLoops, 1, 1000);
    // Mode 4 names no grouping of its own: it runs as the default, mode 2.
    itm = std::clamp(itm, 0, 4) % 4 == 0 && itm == 4 ? 2 : std::clamp(itm, 0, 3);
    k->granulesPerGroup = (itm == 1 || itm == 3) ? k->granules : 1;
    k->channelsPerGroup = (itm == 2 || itm == 3) ? k->channels : 1;
    for (int g = 0; g < k->granules; ++g)
        for (int c = 0; c < channels; ++c)
            if (!(k->loop[2 * g + c] = CreateChannelLoop(sampleRate))) {
                DeleteLoopKernel(k);
                return nullptr;
            }
    return k;
}

void DeleteLoopKernel(LoopKernel* k) {
    if (!k) return;
    for (ChannelLoop* loop : k->loop) DeleteChannelLoop(loop);
    AlignedFree(k);
}

int AdvanceLoopKernel(LoopKernel* k, const LoopGranuleInput& input, const int* budgets) {
    // budgets must hold four entries, one per slot, because all four are copied before the search
    // starts.
    if (!k || !budgets || input.channels != k->channels || input.granule < 0 || input.granule >= k->granules) return 0;
    const int g = input.granule;
    for (int c = 0; c < k->channels; ++c)
        if (!PrepareChannelLoop(k->loop[2 * g + c], input.channel[c])) return 0;
    Group groups[4];
    const int groupCount = GroupsOf(k, groups);
    k->frame.complete = 0;
    // Earlier granules are only prepared, since the groups may span granules and the search must
    // wait until all of them are present.
    if (g != k->granules - 1) return 1;
    // Every member of a group starts from the group's largest start gain.
    for (int i = 0; i < groupCount; ++i) {
        // No member starts below kMinGain.
        int gain = kMinGain;
        for (int j = 0; j < groups[i].count; ++j) gain = std::max(gain, k->loop[groups[i].member[j]]->startGain);
        for (int j = 0; j < groups[i].count; ++j) k->loop[groups[i].member[j]]->info.globalGain = gain;
    }
    for (int i = 0; i < 4; ++i) k->budget[i] = budgets[i];
    const int members = k->granules * k->channels;
    // Maps a dense member count to its slot. With one channel, n = 1 is granule 1, channel 0,
    // which is slot 2.
    auto member = [&](int n) { return 2 * (n / k->channels) + n % k->channels; };
    k->passes = 0;
    for (int pass = 0; pass < k->maxOuterLoops; ++pass) {
        bool failed = false;
        for (int i = 0; i < groupCount && !failed; ++i) failed = !RateLoop(k, groups[i]);
        if (failed) {
            // A failure on the first pass leaves nothing kept, so the frame fails. A later failure
            // keeps the best settings found so far.
            if (pass == 0) return 0;
            break;
        }
        // The cap on part2_3 can raise a gain beyond what the rate loop chose, so lines are
        // requantised and distortion is measured afterwards.
        for (int n = 0; n < members; ++n) FitPart23(k->loop[member(n)]);
        ++k->passes;
        for (int n = 0; n < members; ++n) {
            ChannelLoop* loop = k->loop[member(n)];
            QuantiseAndCount(loop, &loop->info, false);
            MeasureDistortion(loop, &loop->info);
        }
        GranuleInfo working[4];
        for (int n = 0; n < members; ++n) working[member(n)] = k->loop[member(n)]->info;
        // A group's settings replace the kept ones on the first pass, or when this pass lowers the
        // group's worst ratio.
        for (int i = 0; i < groupCount; ++i)
            if (pass == 0 || GroupRatio(k->frame.info, groups[i]) > GroupRatio(working, groups[i]))
                for (int j = 0; j < groups[i].count; ++j) k->frame.info[groups[i].member[j]] = working[groups[i].member[j]];
        int amplified = 0;
        for (int i = 0; i < groupCount; ++i) amplified += Amplify(k, groups[i]);
        // A pass that amplifies nothing would repeat the previous one exactly, so the passes end
        // there.
        if (!amplified) break;
    }
    for (int n = 0; n < members; ++n) {
        const int m = member(n);
        ChannelLoop* loop = k->loop[m];
        // The final output is built from the kept settings in frame.info, not from the last pass's
        // state in loop->info.
        GranuleInfo& info = k->frame.info[m];
        ComputeBandOffsets(loop, &info);
        QuantiseLines(loop, info, k->frame.values[m]);
        CountHuffmanBits(k->frame.values[m], loop->extent, loop->blockType, loop->huffBand, loop->bandCount,
                         k->fullSearch != 0, &info.huffman);
        bool zero[kMaxBandRecords];
        for (int r = 0; r < loop->bandCount; ++r) {
            const QuantBand& b = loop->band[r];
            zero[r] = std::all_of(k->frame.values[m] + b.first, k->frame.values[m] + b.first + b.width,
                                  [](int v) { return v == 0; });
        }
        // Block type 2 counts as kind 1 and block type 5 as kind 2, and all other types count as
        // kind 0. Bands that quantised to all zeros are passed so that ScalefactorBits can account
        // for them.
        const int kind = loop->blockType == 2 ? 1 : (loop->blockType == 5 ? 2 : 0);
        ScalefactorBits(&info, kind, zero, loop->scalefactorBands, true);
        k->frame.part23Length[m] = info.part2Length + info.huffman.part3Length;
        // Lines were quantised as magnitudes, so signs are restored from loop->negative only after
        // all bit counting is done.
        for (int line = 0; line < 576; ++line)
            if (loop->negative[line]) k->frame.values[m][line] = -k->frame.values[m][line];
    }
    k->frame.complete = 1;
    return 1;
}
