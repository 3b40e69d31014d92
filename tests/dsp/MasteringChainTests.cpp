#include "dsp/MasteringChain.h"
#include "support/MeterDifferences.h"
#include "support/RealtimeGuard.h"
#include "support/SectionedProgramme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace keldra::test
{

using vmkd::BlockLayout;
using vmkd::ChainSettings;
using vmkd::MasteringChain;

namespace
{
// Planar audio with channel pointers for the chain.
struct Audio
{
    // The pointers array holds addresses inside these vectors, so resizing a channel without
    // calling point() again would leave the chain writing through stale pointers.
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;

    // Samples start at zero, so an Audio that is never filled is digital silence.
    Audio(int channels, int samples) : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(samples)))
    {
        point();
    }
    // A memberwise copy would keep the addresses of the other object's buffers, and processing the
    // copy would then overwrite the original. The tests depend on this separation when they
    // compare an output with its untouched input.
    Audio(const Audio& other) : data(other.data) { point(); }
    Audio& operator=(const Audio&) = delete;

    void point()
    {
        pointers.clear();
        for (auto& ch : data)
            pointers.push_back(ch.data());
    }

    int channels() const { return static_cast<int>(data.size()); }
    // Takes the length from channel 0, so there must be at least one channel, and all channels are
    // taken to be equally long.
    int samples() const { return static_cast<int>(data[0].size()); }
    float& at(int c, int i) { return data[static_cast<size_t>(c)][static_cast<size_t>(i)]; }
};

// One generator fills the channels one after another, so they carry different samples, while the
// same seed and size repeat the same buffer on every run.
Audio noise(int channels, int samples, float level, unsigned seed = 5)
{
    Audio a(channels, samples);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    for (auto& ch : a.data)
        for (auto& s : ch)
            s = dist(rng);
    return a;
}

ChainSettings everyStageOff()
{
    ChainSettings s;
    s.deClip = false;
    s.deqOn = false;
    s.alOn = false;
    s.compOn = false;
    s.limOn = false;
    return s;
}

// Runs the whole buffer in blocks the way the processor does.
void run(MasteringChain& chain, Audio& audio, const BlockLayout& layout, int blockSize = 512)
{
    // Entries past the audio's channel count stay null. The others are moved forward to the
    // current block, and the chain writes its result over the input.
    float* block[vmkd::maxChannels] = {};
    for (int start = 0; start < audio.samples(); start += blockSize)
    {
        // The last block is whatever remains: 4000 samples in blocks of 300 make 13 full blocks
        // and one of 100.
        const int length = std::min(blockSize, audio.samples() - start);
        for (int c = 0; c < audio.channels(); ++c)
            block[c] = audio.pointers[static_cast<size_t>(c)] + start;
        // Applies the settings the chain already holds, so a test sets them once before run() and
        // they stay in force for every block.
        chain.applySettings(chain.settings);
        // Polled ahead of the block, so a reset requested between two calls of run() is picked up
        // at the start of the second.
        chain.takeIntegratedResetRequest();
        chain.process(block, length, layout);
        chain.updateMeters();
    }
}

// An lfe of -1 means the bed has no LFE channel. The output mode and level matching keep their
// defaults here; play() sets them itself.
BlockLayout layoutFor(int channels, int lfe = -1)
{
    BlockLayout layout;
    layout.processedChannels = channels;
    layout.meteredChannels = channels;
    layout.lfeChannel = lfe;
    return layout;
}
} // namespace

TEST(MasteringChain, EveryStageOffIsTheDryPathExactlyAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(rate);
        MasteringChain chain;
        chain.prepare(rate, 6);
        chain.applySettings(everyStageOff());
        const int delay = chain.latencySamples();
        EXPECT_EQ(delay, chain.limiter.lookaheadFrames() + 128);

        const auto input = noise(6, 4000, 1.0f);
        auto output = input;
        run(chain, output, layoutFor(6, 3), 300);
        auto processedIsDry = [&](int c, int i) {
            return output.data[static_cast<size_t>(c)][static_cast<size_t>(i)]
                   == (i >= delay ? input.data[static_cast<size_t>(c)][static_cast<size_t>(i - delay)] : 0.0f);
        };
        for (int c = 0; c < 6; ++c)
        {
            if (c == 3)
                continue;
            for (int i = 0; i < output.samples(); ++i)
                ASSERT_TRUE(processedIsDry(c, i)) << "channel " << c << " sample " << i << " = " << output.at(c, i);
        }
    }
}

TEST(MasteringChain, FullScaleLfeAloneDrivesNoDetectorAndIsClampedAtTheCeiling)
{
    MasteringChain chain;
    chain.prepare(48000.0, 6);
    ChainSettings s; // every stage on, defaults
    s.deClip = true;
    s.alOn = true;
    s.compThreshold = -24.0f;
    chain.applySettings(s);

    const int lfe = 3;
    Audio audio(6, 24000);
    Audio input(6, 24000);
    for (int i = 0; i < audio.samples(); ++i)
        input.at(lfe, i) = audio.at(lfe, i) = (i / 50) % 2 ? 1.0f : -1.0f;
    run(chain, audio, layoutFor(6, lfe));

    EXPECT_EQ(chain.compressor.state().reductionMeter, 0.0f);
    EXPECT_EQ(chain.limiter.state().reductionOut, 0.0f);
    EXPECT_EQ(chain.dynamicEq.state().currentGainDb, 0.0f);
    EXPECT_LE(chain.autoLevel.state().loudness, -120.0f + 1e-3f);
    EXPECT_LE(chain.dynamicEq.state().detectorLevel, -119.0f);

    const float ceiling = vmkd::dbToGain(-1.0f); // the chain's own conversion of the ceiling
    const int delay = chain.latencySamples();
    for (int i = delay; i < audio.samples(); ++i)
        ASSERT_EQ(audio.at(lfe, i), std::copysign(ceiling, input.at(lfe, i - delay))) << i;
    for (int c = 0; c < 6; ++c)
    {
        if (c == lfe)
            continue;
        for (int i = 0; i < audio.samples(); ++i)
            ASSERT_EQ(audio.at(c, i), 0.0f);
    }
}

TEST(MasteringChain, BedOfTwelveMetersOnlyItsFirstTwoChannels)
{
    MasteringChain chain;
    chain.prepare(48000.0, 12);
    chain.applySettings(ChainSettings {});

    // Loud on channels 2..11, silent on 0 and 1: the loudness meters and the
    // crest measurement hear nothing, the peak meters of 2..11 do.
    auto audio = noise(12, 48000, 0.5f);
    for (int i = 0; i < audio.samples(); ++i)
        audio.at(0, i) = audio.at(1, i) = 0.0f;
    run(chain, audio, layoutFor(12, 3));

    EXPECT_NEAR(chain.meters.momentaryIn, -120.691f, 1e-3f);
    EXPECT_FALSE(chain.crest.signalPresent());
    EXPECT_LT(chain.meters.peakInDb[0], -200.0f);
    for (int c = 2; c < 12; ++c)
        EXPECT_GT(chain.meters.peakInDb[static_cast<size_t>(c)], -10.0f) << c;
    EXPECT_GE(chain.meters.maxInChannel, 2);

    // The twelve channels were processed as one bed: a linked limiter on the
    // loud channels (channels 0 and 1 carry none of the signal).
    EXPECT_GT(chain.meters.peakOutDb[5], -20.0f);
}

TEST(MasteringChain, NonFiniteInputIsSilenceAndTheChainRecoversWithinOneWindow)
{
    MasteringChain chain;
    chain.prepare(48000.0, 2);
    ChainSettings s;
    s.deClip = true;
    s.alOn = true;
    chain.applySettings(s);

    Audio bad(2, 2048);
    for (int i = 0; i < bad.samples(); ++i)
    {
        bad.at(0, i) = i % 3 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        bad.at(1, i) = -std::numeric_limits<float>::infinity();
    }
    run(chain, bad, layoutFor(2));

    // 1 kHz at -20 dBFS peak for one window (400 ms) and a bit.
    Audio good(2, 24000);
    for (int i = 0; i < good.samples(); ++i)
        good.at(0, i) = good.at(1, i) = 0.1f * std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(i) / 48000.0f);
    run(chain, good, layoutFor(2));

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < good.samples(); ++i)
            ASSERT_TRUE(std::isfinite(good.at(c, i))) << c << " " << i;
    EXPECT_NEAR(chain.meters.momentaryIn, -19.99f, 0.05f);
    EXPECT_TRUE(std::isfinite(chain.meters.momentaryOut));
    EXPECT_GT(chain.meters.momentaryOut, -40.0f);
    EXPECT_TRUE(std::isfinite(chain.meters.integratedIn));
}

TEST(MasteringChain, ResetReturnsFollowersGainsAndLoudnessToTheirFloors)
{
    MasteringChain chain;
    chain.prepare(48000.0, 2);
    ChainSettings s;
    s.alOn = true;
    chain.applySettings(s);
    auto loud = noise(2, 48000, 1.0f);
    run(chain, loud, layoutFor(2));

    chain.reset();
    Audio silence(2, 48000);
    run(chain, silence, layoutFor(2));

    for (const auto* followers : { &chain.inputFollowers, &chain.outputFollowers })
        for (const auto& f : *followers)
            EXPECT_EQ(f.peak, 0.0f);
    EXPECT_EQ(chain.compressor.state().reductionMeter, 0.0f);
    EXPECT_EQ(chain.limiter.state().reductionOut, 0.0f);
    EXPECT_EQ(chain.autoLevel.state().smoothedGain, 1.0f);
    // Silence after a reset is not measured: the meters start with the programme.
    EXPECT_EQ(chain.meters.momentaryIn, vmkd::unmeasuredLufs);
    EXPECT_EQ(chain.meters.integratedIn, -120.0f);
    EXPECT_EQ(chain.meters.maxInChannel, -1);
}

TEST(MasteringChain, TruePeakModeChangeRebuildsTheInterpolatorAtTheNextBlock)
{
    MasteringChain chain;
    chain.prepare(48000.0, 2);
    EXPECT_EQ(chain.limiter.detector().factor, 2);
    ChainSettings s;
    s.limTruePeak = 2;
    chain.applySettings(s);
    EXPECT_EQ(chain.limiter.detector().factor, 4);
    s.limTruePeak = 0;
    s.limRelease = 300.0f;
    chain.applySettings(s);
    EXPECT_EQ(chain.limiter.detector().factor, 1);
}

TEST(MasteringChain, ProcessingAndMeterUpdatesAllocateNothing)
{
    for (int channels : { 2, 6, 12 })
    {
        SCOPED_TRACE(channels);
        MasteringChain chain;
        chain.prepare(48000.0, channels);
        ChainSettings s;
        s.deClip = true;
        s.alOn = true;
        s.autoHandoff = true;
        s.compStereoLink = 0.5f;
        s.limTruePeak = 2;
        s.deqMode = 2;
        chain.applySettings(s);

        // Peaks up to 1.4 exceed full scale, giving the de-clipper and the limiter real work while
        // allocations are counted. The buffer is built before the guard, so its own allocation is
        // not counted.
        auto audio = noise(channels, 48000, 1.4f);
        keldra::test::RealtimeGuard guard;
        run(chain, audio, layoutFor(channels, channels > 2 ? 3 : -1));
        // Raised between the two runs so that the integrated reset is also carried out under the
        // guard.
        chain.integratedResetRequest.store(true);
        run(chain, audio, layoutFor(channels, channels > 2 ? 3 : -1));
        EXPECT_EQ(guard.allocations(), 0u);
        EXPECT_EQ(guard.locks(), 0u);
    }
}

namespace
{
// The ways a stretch of programme can leave the chain: the three outputs of
// the processing path, the level-matched bypass, and the plain delay line the
// processor uses for the host's bypass and for a mono instance.
enum class Path
{
    processed,
    dry,
    levelMatchedDry,
    delta,
    hostBypass,      // processDry, output followers only
    monoPassThrough, // processMono on one channel, metered; processDry with the input followers on wider layouts
};

// The programme's segments, in an order that crosses from every path to a
// different one, so that the dry line and the meters carry across the switches.
constexpr Path segmentPaths[] = { Path::processed,  Path::dry,     Path::delta,
                                  Path::levelMatchedDry, Path::hostBypass, Path::processed,
                                  Path::monoPassThrough, Path::delta, Path::processed };
constexpr int segmentLength = 5000;
// Nine segments of 5000 frames make 45000 frames.
constexpr int programmeLength = segmentLength * static_cast<int>(std::size(segmentPaths));

struct BedCase
{
    const char* name;
    int channels;
    int lfe;
};

// One layout's run through every path, with the host's blocks planned
// before it starts: all allocation happens in the constructor, so that
// play() can run under a RealtimeGuard.
struct PathRun
{
    MasteringChain chain;
    // Members are initialised in the order they are declared, so input must stay ahead of output,
    // which is copied from it.
    Audio input, output;
    BedCase bed;
    std::vector<int> blocks; // lengths; they never straddle a segment's end
    std::vector<float> readings;

    // Noise with loud and clipped passages, a near-silent one, non-finite
    // samples and negative zeros at fixed places.
    static Audio programme(int channels, unsigned seed)
    {
        auto audio = noise(channels, programmeLength, 0.4f, seed);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < programmeLength; ++i)
            {
                float& x = audio.at(c, i);
                // Hits frames 3000 to 5999, 15000 to 17999 and so on. Noise within ±0.4 grows to
                // ±1.6 and is cut at ±0.999, so every sample that was beyond about 0.25 becomes
                // part of a flat top.
                if (i / 3000 % 4 == 1)
                    x = std::clamp(4.0f * x, -0.999f, 0.999f);
                // True for frames 21000 to 27999 only, since the next match would start at 56000,
                // past the end.
                if (i / 7000 % 5 == 3)
                    x *= 1e-5f;
                // The offset by c puts the NaN on a different frame in each channel, 17 on channel
                // 0 and 18 on channel 1, whereas the infinities below strike all channels at once.
                if (i % 4111 == 17 + c)
                    x = std::numeric_limits<float>::quiet_NaN();
                if (i % 6007 == 5)
                    x = -std::numeric_limits<float>::infinity();
                // The special values are written after the scaling, and where two rules meet on a
                // frame the later one wins.
                if (i % 997 == 3)
                    x = -0.0f;
            }
        return audio;
    }

    PathRun(const BedCase& b, int longestBlock, unsigned seed)
        : input(programme(b.channels, seed)), output(input), bed(b)
    {
        chain.prepare(48000.0, b.channels);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> length(1, longestBlock);
        for (int segment = 0; segment < static_cast<int>(std::size(segmentPaths)); ++segment)
            for (int left = segmentLength; left > 0;)
            {
                // Cutting the drawn length to what is left makes the blocks of each segment add up
                // to exactly segmentLength. With longestBlock 1 every block is a single frame.
                const int n = std::min(left, length(rng));
                blocks.push_back(n);
                left -= n;
            }
        // record() adds 16 readings plus four per channel slot, 64 for twelve slots. Readings
        // added there need a larger reserve, or push_back may allocate while a guard is counting.
        readings.reserve(std::size(segmentPaths) * 64);
    }

    void play()
    {
        ChainSettings base; // every stage at work
        base.deClip = true;
        base.alOn = true;
        base.autoHandoff = true;
        base.compStereoLink = 0.5f;
        base.limTruePeak = 2;

        float* block[vmkd::maxChannels] = {};
        int start = 0;
        size_t next = 0;
        for (const Path path : segmentPaths)
        {
            for (const int end = start + segmentLength; start < end; start += blocks[next++])
            {
                const int n = blocks[next];
                for (int c = 0; c < output.channels(); ++c)
                    block[c] = output.pointers[static_cast<size_t>(c)] + start;
                if (path == Path::monoPassThrough && bed.channels == 1)
                {
                    chain.takeIntegratedResetRequest();
                    chain.processMono(block[0], n);
                }
                else if (path == Path::hostBypass || path == Path::monoPassThrough)
                {
                    chain.processDry(block, n, bed.channels, path == Path::monoPassThrough);
                }
                else
                {
                    auto settings = base;
                    settings.bypass = path == Path::dry || path == Path::levelMatchedDry;
                    settings.levelMatch = path == Path::levelMatchedDry;
                    settings.deltaListen = path == Path::delta;
                    auto layout = layoutFor(bed.channels, bed.lfe);
                    layout.mode = settings.bypass ? vmkd::OutputMode::dry
                                                  : (settings.deltaListen ? vmkd::OutputMode::delta
                                                                          : vmkd::OutputMode::processed);
                    layout.levelMatched = settings.levelMatch;
                    chain.applySettings(settings);
                    chain.takeIntegratedResetRequest();
                    chain.process(block, n, layout);
                }
                chain.updateMeters();
            }
            record();
        }
    }

    // What the meters show at the end of a segment.
    void record()
    {
        const auto& m = chain.meters;
        for (float v : { m.momentaryIn, m.shortTermIn, m.integratedIn, m.momentaryOut, m.shortTermOut,
                         m.integratedOut, chain.processedMeter.momentary(), m.crestDb, m.levelMatchOffset,
                         m.deqGainDb, m.compGainReductionDb, m.limGainReductionDb, m.autoLevelGainDb,
                         m.handoffOffsetsDb[0], m.handoffOffsetsDb[1], m.handoffOffsetsDb[2] })
            readings.push_back(v);
        // Covers every slot, not just the bed's channels, so a meter written for an unused channel
        // would also show up as a difference.
        for (size_t c = 0; c < static_cast<size_t>(vmkd::maxChannels); ++c)
        {
            readings.push_back(m.peakInDb[c]);
            readings.push_back(m.peakOutDb[c]);
            readings.push_back(m.clipIn[c] ? 1.0f : 0.0f);
            readings.push_back(m.clipOut[c] ? 1.0f : 0.0f);
        }
    }
};

const BedCase beds[] = {
    { "mono", 1, -1 },
    { "stereo", 2, -1 },
    { "5.1, LFE on channel 3", 6, 3 },
    { "5.1, LFE on channel 0", 6, 0 },
    { "7.1.4, LFE on channel 3", 12, 3 },
};

// Comparing bits is needed because NaN never equals itself and -0.0 equals 0.0 under ==. Copying
// with memcpy reads the representation without breaking the aliasing rules.
uint32_t bitsOf(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The first index where two float vectors differ bit for bit, or their size.
size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    // Equal vectors give their size, which is what callers test for. If one is merely longer, the
    // result is the shorter size, so lengths that might differ have to be compared separately.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (bitsOf(a[i]) != bitsOf(b[i]))
            return i;
    return std::min(a.size(), b.size());
}
} // namespace

// The chain works through a host block in stretches, each stage over a whole
// stretch in turn: how the host cuts its blocks must not show anywhere, on any
// layout or path. One-frame blocks are the sample-by-sample order itself.
TEST(MasteringChain, EveryLayoutAndPathGiveTheSameOutputAndMetersForAnyHostBlocks)
{
    for (const auto& bed : beds)
    {
        SCOPED_TRACE(bed.name);
        // Both runs use seed 11, and programme() has a generator of its own, so the samples are
        // identical and only the block lengths differ.
        PathRun frameByFrame(bed, 1, 11);
        frameByFrame.play();
        PathRun randomBlocks(bed, 5000, 11);
        randomBlocks.play();

        for (int c = 0; c < bed.channels; ++c)
        {
            const auto& a = frameByFrame.output.data[static_cast<size_t>(c)];
            const auto& b = randomBlocks.output.data[static_cast<size_t>(c)];
            const size_t at = firstDifference(a, b);
            ASSERT_EQ(at, a.size()) << "channel " << c << " sample " << at;
        }
        ASSERT_EQ(frameByFrame.readings.size(), randomBlocks.readings.size());
        EXPECT_EQ(firstDifference(frameByFrame.readings, randomBlocks.readings), frameByFrame.readings.size());

        // Where the dry signal is the output as it is, it is the input delayed
        // by the latency, bit for bit, NaN and negative zero included.
        const int delay = randomBlocks.chain.latencySamples();
        for (int segment = 0; segment < static_cast<int>(std::size(segmentPaths)); ++segment)
        {
            const Path path = segmentPaths[segment];
            if (path != Path::dry && path != Path::hostBypass && path != Path::monoPassThrough)
                continue;
            // Just after a switch, i - delay points into the previous segment, so this holds only
            // if the delay line was also fed while another path was playing. The LFE is included
            // here. The first segment is a processed one, which keeps the index from going
            // negative for latencies up to 5000.
            for (int c = 0; c < bed.channels; ++c)
                for (int i = segment * segmentLength; i < (segment + 1) * segmentLength; ++i)
                    ASSERT_EQ(bitsOf(randomBlocks.output.at(c, i)), bitsOf(randomBlocks.input.at(c, i - delay)))
                        << "segment " << segment << " channel " << c << " sample " << i;
        }
    }
}

// The chain's input and output loudness meters and the peak meters of
// channels 0 and 1 against meters of their own fed what the chain took in
// and what it put out, through output modes that
// make the output the processed signal, the dry one and the delta, and an
// integrated reset on the way: every reading after every host block the same
// bit for bit, however the chain shares the meters' work among them.
TEST(MasteringChain, LoudnessAndPeakReadingsAreThoseOfMetersFedTheInputAndTheOutput)
{
    const BedCase bedsMetered[] = { { "stereo", 2, -1 }, { "5.1, LFE on channel 0", 6, 0 } };
    constexpr double fs = 48000.0;
    constexpr int segment = 3 * 48000;
    const vmkd::OutputMode modes[] = { vmkd::OutputMode::processed, vmkd::OutputMode::delta,
                                       vmkd::OutputMode::processed, vmkd::OutputMode::dry,
                                       vmkd::OutputMode::processed };
    for (const auto& bed : bedsMetered)
    {
        SCOPED_TRACE(bed.name);
        Audio audio = noise(bed.channels, segment * static_cast<int>(std::size(modes)), 0.5f, 29);
        for (int c = 0; c < bed.channels; ++c)
            for (int i = 0; i < audio.samples(); ++i)
                audio.at(c, i) *= 0.1f + 0.9f * static_cast<float>(i % 40000) / 40000.0f;

        MasteringChain chain;
        chain.prepare(fs, bed.channels);
        vmkd::LoudnessMeter input, output;
        input.prepare(fs);
        output.prepare(fs);
        const float decay = vmkd::peakDecay(MasteringChain::peakReleaseSeconds, fs);
        vmkd::PeakFollower peakIn[2] = { { 0.0f, decay }, { 0.0f, decay } };
        vmkd::PeakFollower peakOut[2] = { { 0.0f, decay }, { 0.0f, decay } };
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> length(1, 1500);
        std::vector<float> left, right;
        float* block[vmkd::maxChannels] = {};
        for (int start = 0, blockCount = 0; start < audio.samples(); ++blockCount)
        {
            const int n = std::min(length(rng), audio.samples() - start);
            const int section = start / segment;
            auto layout = layoutFor(bed.channels, bed.lfe);
            layout.mode = modes[std::min(section, static_cast<int>(std::size(modes)) - 1)];
            ChainSettings settings;
            settings.bypass = layout.mode == vmkd::OutputMode::dry;
            settings.deltaListen = layout.mode == vmkd::OutputMode::delta;
            if (blockCount == 700)
            {
                chain.integratedResetRequest = true;
                input.resetIntegrated();
                output.resetIntegrated();
            }
            for (int c = 0; c < bed.channels; ++c)
                block[c] = audio.pointers[static_cast<size_t>(c)] + start;
            left.assign(block[0], block[0] + n);
            right.assign(block[1], block[1] + n);
            input.processBlock(left.data(), right.data(), n);
            for (int i = 0; i < n; ++i)
            {
                peakIn[0].take(left[static_cast<size_t>(i)]);
                peakIn[1].take(right[static_cast<size_t>(i)]);
            }

            chain.applySettings(settings);
            chain.takeIntegratedResetRequest();
            chain.process(block, n, layout);
            chain.updateMeters();
            output.processBlock(block[0], block[1], n);
            for (int i = 0; i < n; ++i)
            {
                peakOut[0].take(block[0][i]);
                peakOut[1].take(block[1][i]);
            }
            start += n;

            const auto& m = chain.meters;
            ASSERT_EQ(bitsOf(m.momentaryIn), bitsOf(input.momentary())) << "block " << blockCount;
            ASSERT_EQ(bitsOf(m.shortTermIn), bitsOf(input.shortTerm())) << "block " << blockCount;
            ASSERT_EQ(bitsOf(m.integratedIn), bitsOf(input.integrated())) << "block " << blockCount;
            ASSERT_EQ(bitsOf(m.momentaryOut), bitsOf(output.momentary())) << "block " << blockCount;
            ASSERT_EQ(bitsOf(m.shortTermOut), bitsOf(output.shortTerm())) << "block " << blockCount;
            ASSERT_EQ(bitsOf(m.integratedOut), bitsOf(output.integrated())) << "block " << blockCount;
            for (size_t c = 0; c < 2; ++c)
            {
                ASSERT_EQ(bitsOf(m.peakInDb[c]), bitsOf(vmkd::amplitudeToDb(peakIn[c].peak))) << "block " << blockCount;
                ASSERT_EQ(bitsOf(m.peakOutDb[c]), bitsOf(vmkd::amplitudeToDb(peakOut[c].peak))) << "block " << blockCount;
            }
            if (start <= segment)
            {
                // The output is the processed signal itself.
                ASSERT_EQ(bitsOf(chain.processedMeter.momentary()), bitsOf(output.momentary()));
            }
        }
        EXPECT_GT(chain.meters.integratedOut, -30.0f); // the meters did read the programme
        EXPECT_GT(chain.meters.shortTermIn, -30.0f);
    }
}

TEST(MasteringChain, EveryLayoutAndPathAllocatesAndLocksNothing)
{
    for (const auto& bed : beds)
    {
        SCOPED_TRACE(bed.name);
        // Built before the guard, so the buffers, block plan and reserved readings are already
        // allocated when counting begins.
        PathRun run(bed, 5000, 3);
        keldra::test::RealtimeGuard guard;
        run.play();
        EXPECT_EQ(guard.allocations(), 0u);
        EXPECT_EQ(guard.locks(), 0u);
    }
}

namespace
{
// Each case switches on what, left alone, would move on the silence before
// the programme: a stage's follower or level heading for its silence floor,
// a counter running on, a control-period reading drifting.
struct RestCase
{
    const char* what;
    ChainSettings settings;
    vmkd::OutputMode mode = vmkd::OutputMode::processed;
};

std::vector<RestCase> restCases()
{
    std::vector<RestCase> cases;
    auto only = [&](const char* what, auto change, vmkd::OutputMode mode = vmkd::OutputMode::processed) {
        auto s = everyStageOff();
        change(s);
        s.bypass = mode == vmkd::OutputMode::dry;
        s.levelMatch = s.bypass;
        cases.push_back({ what, s, mode });
    };
    only("the auto level's 100 ms blocks and window", [](ChainSettings& s) { s.alOn = true; });
    // Slow enough that the gain is still on its way after the de-clipper's
    // delay, whose zeros a fresh chain's stages hear first.
    only("a static bell's gain", [](ChainSettings& s) {
        s.deqOn = true;
        s.deqMode = 3;
        s.deqGain = -8.0f;
        s.deqAttack = 20.0f;
    });
    only("the dynamic EQ's slow level (AUTO crest, auto release)", [](ChainSettings& s) {
        s.deqOn = true;
        s.deqCrest = 6;
        s.deqAutoRelease = 3.0f;
    });
    only("the compressor's long-term level", [](ChainSettings& s) { s.compOn = true; s.compLtInt = 0.6f; });
    only("the limiter's programme average", [](ChainSettings& s) {
        s.limOn = true;
        s.limThreshold = -6.0f;
        s.limDynRelease = 1.0f;
    });
    only("the crest window and the auto-handoff", [](ChainSettings& s) {
        s.compOn = true;
        s.limOn = true;
        s.autoHandoff = true;
    });
    only("the control period and the level match", [](ChainSettings& s) { s.compOn = true; },
         vmkd::OutputMode::dry);
    only("the loudness meters' 100 ms hops", [](ChainSettings&) {});
    return cases;
}

struct RestRun
{
    std::vector<std::vector<float>> output; // from the programme's first frame on
    vmkd::MeterSnapshot meters;             // where the stream ends
};

// The sectioned programme after `lead` frames of silence and followed by the
// latency's worth, in host blocks of 512: the programme starts inside one.
RestRun runAfterSilence(const RestCase& c, int lead)
{
    static const auto programme = keldra::test::makeSectionedProgramme(48000.0);
    const int length = static_cast<int>(programme.left.size());
    MasteringChain chain;
    chain.prepare(48000.0, 2);
    chain.applySettings(c.settings);
    Audio audio(2, lead + length + chain.latencySamples());
    std::copy(programme.left.begin(), programme.left.end(), audio.data[0].begin() + lead);
    std::copy(programme.right.begin(), programme.right.end(), audio.data[1].begin() + lead);
    auto layout = layoutFor(2);
    layout.mode = c.mode;
    layout.levelMatched = c.settings.levelMatch;
    run(chain, audio, layout);

    RestRun result;
    for (const auto& channel : audio.data)
        result.output.emplace_back(channel.begin() + lead, channel.end());
    result.meters = chain.meters;
    return result;
}
} // namespace

// A host runs a fresh chain on silence for as long as it likes before the
// programme; nothing of the programme's processing, nor of its metering, may
// show how long.
TEST(MasteringChain, SilenceAfterResetLeavesTheProgrammeAndItsMetersBitIdentical)
{
    for (const auto& c : restCases())
    {
        SCOPED_TRACE(c.what);
        const auto reference = runAfterSilence(c, 0);
        for (int lead : { 1, 4801, 48000 * 3 + 77 })
        {
            SCOPED_TRACE(lead);
            const auto afterSilence = runAfterSilence(c, lead);
            for (size_t ch = 0; ch < 2; ++ch)
            {
                const size_t at = firstDifference(afterSilence.output[ch], reference.output[ch]);
                EXPECT_EQ(at, reference.output[ch].size()) << "channel " << ch << " differs from frame " << at;
            }
            EXPECT_EQ(keldra::test::meterDifferences(afterSilence.meters, reference.meters), "");
        }
    }
}

// Only the silence before the first signal stands still: a pause in the
// programme releases the stages and shows on the meters as silence.
TEST(MasteringChain, SilenceAfterTheProgrammeStartedRunsAsAlways)
{
    MasteringChain chain;
    chain.prepare(48000.0, 2);
    ChainSettings s = everyStageOff();
    s.compOn = true;
    chain.applySettings(s);
    auto loud = noise(2, 48000, 1.0f);
    run(chain, loud, layoutFor(2));
    ASSERT_GT(chain.meters.compGainReductionDb, 3.0f);

    Audio pause(2, 48000);
    run(chain, pause, layoutFor(2));
    EXPECT_EQ(chain.meters.compGainReductionDb, 0.0f);
    EXPECT_NEAR(chain.meters.momentaryIn, -120.691f, 1e-3f); // measured silence, not "unmeasured"
    EXPECT_GT(chain.meters.integratedIn, -20.0f);
}

// The rest ends at the first sample that is not zero on any channel, on the
// processing path or the host's bypass: what then enters the delay lines
// must come out of them.
TEST(MasteringChain, AnySampleOnAnyChannelOrPathEndsTheRest)
{
    {
        SCOPED_TRACE("the LFE of a 5.1 bed");
        MasteringChain chain;
        chain.prepare(48000.0, 6);
        Audio audio(6, 2000);
        audio.at(3, 700) = 0.5f;
        run(chain, audio, layoutFor(6, 3), 256);
        EXPECT_EQ(audio.at(3, 700 + chain.latencySamples()), 0.5f);
    }
    {
        SCOPED_TRACE("the host's bypass, then the internal one");
        MasteringChain chain;
        chain.prepare(48000.0, 2);
        const int delay = chain.latencySamples();
        Audio bypassed(2, 100);
        bypassed.at(1, 99) = 0.25f;
        chain.processDry(bypassed.pointers.data(), 100, 2, false);
        Audio after(2, delay);
        auto layout = layoutFor(2);
        layout.mode = vmkd::OutputMode::dry;
        run(chain, after, layout);
        EXPECT_EQ(after.at(1, delay - 1), 0.25f);
    }
}

} // namespace keldra::test
