/*
 * Checks the audio processor from outside: the bus layouts it takes, the latency it reports, what
 * comes out under the bypass, delta and stage settings, and how the audio path behaves in real
 * time and after bad input. Processors come from makeProcessor already prepared; a test then sets
 * parameters, runs a buffer through in place and compares it with a copy of the input kept
 * beforehand. The dry path is expected to be a plain delay of getLatencySamples() samples, which
 * expectDelayedCopy compares exactly.
 */
#include "ProcessorHarness.h"
#include "dsp/DspMath.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

namespace keldra::test
{

namespace
{
juce::AudioBuffer<float> noise(int channels, int samples, float level, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, dist(rng));
    return buffer;
}

// out[c][i] == in[c][i - delay] bit for bit, with zeros before the delay.
void expectDelayedCopy(const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int delay,
                       int channels)
{
    // The ASSERT leaves this helper at the first wrong sample, so a shifted buffer gives one
    // failure rather than thousands; the calling test itself goes on.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // With a delay of 224, output samples 0 to 223 must be exactly zero and sample 224
            // must equal input sample 0.
            const float expected = i >= delay ? in.getSample(c, i - delay) : 0.0f;
            ASSERT_EQ(out.getSample(c, i), expected) << "channel " << c << " sample " << i;
        }
}

juce::AudioProcessor::BusesLayout busesOf(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}
} // namespace

// The refused rows have no channels, more than twelve, or an output set unlike the input. 5.1 to
// 6.0 is of the last kind: both have six channels, so comparing counts alone would accept it.
TEST(ProcessorLayout, AcceptsOneToTwelveEqualChannelsAndRefusesTheRest)
{
    VelmoraKeldraProcessor processor;
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::create5point1(), Set::create5point1(), true },
        { Set::create7point1point2(), Set::create7point1point2(), true },
        { Set::create7point1point4(), Set::create7point1point4(), true },
        { Set::discreteChannels(12), Set::discreteChannels(12), true },
        { Set::discreteChannels(13), Set::discreteChannels(13), false },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::create5point1(), Set::create6point0(), false },
        { Set::disabled(), Set::disabled(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(processor.checkBusesLayoutSupported(busesOf(c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

// The figures fit 128 samples plus 2 ms of the rate: 96 + 128 = 224 at 48 kHz, 192 + 128 = 320 at
// 96 kHz, and 88.2 taken as 88 gives 216 at 44.1 kHz.
TEST(ProcessorLatency, ReportsLookaheadPlusDeclipperDelayPerRate)
{
    const struct
    {
        double rate;
        int latency;
    } cases[] = { { 44100.0, 216 }, { 48000.0, 224 }, { 96000.0, 320 } };
    for (const auto& c : cases)
        EXPECT_EQ(makeProcessor(juce::AudioChannelSet::stereo(), c.rate)->getLatencySamples(), c.latency) << c.rate;
}

namespace
{
// JUCE reports several kinds of change through one callback; counting just those flagged
// latencyChanged keeps other updates out of the tally.
struct LatencyChangeCounter : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
};
} // namespace

// makeProcessor has prepared at 44.1 kHz before the listener is attached, so that report is not
// counted. Preparing again at the same rate keeps 216 and the count at 0, 48 kHz moves the latency
// to 224 and counts 1, and a new block size adds nothing.
TEST(ProcessorLatency, ReReportsOnlyWhenTheRateChangesIt)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo(), 44100.0);
    LatencyChangeCounter counter;
    processor->addListener(&counter);

    processor->prepareToPlay(44100.0, 512);
    EXPECT_EQ(counter.latencyChanges, 0);

    processor->prepareToPlay(48000.0, 512);
    EXPECT_EQ(counter.latencyChanges, 1);
    EXPECT_EQ(processor->getLatencySamples(), 224);

    processor->prepareToPlay(48000.0, 256);
    EXPECT_EQ(counter.latencyChanges, 1);
    // The counter is declared after the processor and so is destroyed first; without this line the
    // processor would keep a pointer to a dead listener.
    processor->removeListener(&counter);
}

TEST(ProcessorOutput, InternalBypassIsTheInputDelayedBitForBit)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto processor = makeProcessor(juce::AudioChannelSet::stereo(), rate);
        setParameter(*processor, "bypass", 1.0f);
        // Peaks up to 1.5 lie above full scale, so a clamp left in the bypass path would break the
        // exact match.
        const auto input = noise(2, 5000, 1.5f);
        auto output = input;
        // 333 does not divide 5000: fifteen full blocks take 4995 samples and the last block has
        // 5, far fewer than the delay.
        processInBlocks(*processor, output, 333);
        expectDelayedCopy(input, output, processor->getLatencySamples(), 2);
    }
}

TEST(ProcessorOutput, DeltaWithEveryStageOffIsSilenceButForTheLfe)
{
    auto processor = makeProcessor(juce::AudioChannelSet::create5point1());
    switchAllStagesOff(*processor);
    setParameter(*processor, "deltaListen", 1.0f);

    // Noise up to 0.9 just passes the ceiling of about 0.891, so a few LFE samples are clamped and
    // leave a delta to check.
    const auto input = noise(6, 4096, 0.9f);
    auto output = input;
    processInBlocks(*processor, output, 512);

    const int lfe = juce::AudioChannelSet::create5point1().getChannelIndexForType(juce::AudioChannelSet::LFE);
    for (int c = 0; c < 6; ++c)
    {
        if (c == lfe)
            continue;
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(c, i), 0.0f) << "channel " << c << " sample " << i;
    }

    // The LFE's processed sample is its dry sample clamped at the ceiling, so
    // the delta keeps only what the clamp took away.
    const float ceiling = vmkd::dbToGain(-1.0f); // the chain's own conversion of the ceiling
    const int delay = processor->getLatencySamples();
    // Starting at the delay keeps i - delay from going negative. A dry 0.895 is clamped to about
    // 0.891, which leaves a delta near 0.004.
    for (int i = delay; i < output.getNumSamples(); ++i)
    {
        const float dry = input.getSample(lfe, i - delay);
        const float clamped = juce::jlimit(-ceiling, ceiling, dry);
        ASSERT_FLOAT_EQ(output.getSample(lfe, i), dry - clamped) << i;
    }
}

TEST(ProcessorOutput, EveryStageOffOutputsTheDelayedInputOnBeds)
{
    for (int channels : { 2, 6, 12 })
    {
        SCOPED_TRACE(channels);
        auto processor = makeProcessor(layoutForChannels(channels));
        switchAllStagesOff(*processor);
        const auto input = noise(channels, 3000, 0.5f, 7); // below the ceiling: the LFE clamp does nothing
        auto output = input;
        processInBlocks(*processor, output, 128);
        expectDelayedCopy(input, output, processor->getLatencySamples(), channels);
    }
}

TEST(ProcessorOutput, MonoPassesThroughTheReportedDelayUnchanged)
{
    // A mono instance is not processed, but it must not run early by the
    // latency it reports: hosts compensate for that latency.
    auto processor = makeProcessor(juce::AudioChannelSet::mono());
    EXPECT_EQ(processor->getLatencySamples(), 224);
    const auto input = noise(1, 3000, 2.0f);
    for (bool hostBypass : { false, true })
    {
        // A fresh instance per pass starts with an empty delay line, as the leading zeros in the
        // comparison require; a reused one would begin with the tail of the pass before.
        auto warm = makeProcessor(juce::AudioChannelSet::mono());
        auto output = input;
        processInBlocks(*warm, output, 100, hostBypass);
        expectDelayedCopy(input, output, warm->getLatencySamples(), 1);
    }
}

TEST(ProcessorOutput, HostBypassIsTheDelayedInputAndTheDryPathStaysContinuous)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    setParameter(*processor, "bypass", 1.0f);
    const int delay = processor->getLatencySamples();

    // Alternate host bypass and internal bypass in uneven blocks: both read the
    // same delay line, so the result is one continuous delayed copy.
    const auto input = noise(2, 6000, 0.8f, 3);
    auto output = input;
    juce::MidiBuffer midi;
    int start = 0, block = 0;
    while (start < output.getNumSamples())
    {
        // The lengths cycle through 97, 158, 219, 280 and 341, within the prepared 512. Five sizes
        // against two alternating calls bring each size to both paths: 97 goes to the host bypass
        // in block 0 and to processBlock in block 5. One cycle takes 1095 samples, and min() cuts
        // the final block to the 51 left of 6000.
        const int length = std::min(97 + 61 * (block % 5), output.getNumSamples() - start);
        juce::AudioBuffer<float> view(output.getArrayOfWritePointers(), 2, start, length);
        if (block % 2 == 0)
            processor->processBlockBypassed(view, midi);
        else
            processor->processBlock(view, midi);
        start += length;
        ++block;
    }
    expectDelayedCopy(input, output, delay, 2);
}

TEST(ProcessorOutput, LfeOfFivePointOneBypassesTheStagesWhereTheLayoutPutsIt)
{
    const auto layout = juce::AudioChannelSet::create5point1();
    const int lfe = layout.getChannelIndexForType(juce::AudioChannelSet::LFE);
    // An absent type gives -1, which would go on to be used as a channel index.
    ASSERT_GE(lfe, 0);

    auto processor = makeProcessor(layout);
    // Heavy settings everywhere: if the LFE reached a stage it would be changed.
    setParameter(*processor, "compThreshold", -24.0f);
    setParameter(*processor, "compRatio", 20.0f);
    setParameter(*processor, "compGain", 12.0f);
    setParameter(*processor, "limOutput", 10.0f);

    const float ceiling = vmkd::dbToGain(-1.0f); // the chain's own conversion of the ceiling
    // Only the LFE carries signal. Its sine reaches 0.5 and each thousandth sample gets 0.6 more,
    // so some samples pass the ceiling: at sample 2000 the sum is about 1.06 and must come out
    // near 0.891.
    juce::AudioBuffer<float> input(6, 8000);
    input.clear();
    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample(lfe, i, 0.5f * std::sin(0.01f * static_cast<float>(i)) + (i % 1000 == 0 ? 0.6f : 0.0f));

    auto output = input;
    processInBlocks(*processor, output, 512);

    const int delay = processor->getLatencySamples();
    for (int i = 0; i < output.getNumSamples(); ++i)
    {
        const float dry = i >= delay ? input.getSample(lfe, i - delay) : 0.0f;
        ASSERT_EQ(output.getSample(lfe, i), juce::jlimit(-ceiling, ceiling, dry)) << i;
    }

    // The other channels carried silence and the LFE drove no detector.
    for (int c = 0; c < 6; ++c)
    {
        if (c != lfe)
        {
            EXPECT_EQ(output.getMagnitude(c, 0, output.getNumSamples()), 0.0f) << c;
        }
    }
    EXPECT_EQ(processor->getChain().compressor.state().reductionMeter, 0.0f);
    EXPECT_EQ(processor->getChain().limiter.reductionOut, 0.0f);
}

TEST(ProcessorRealtime, AudioPathNeitherAllocatesNorLocks)
{
    const struct
    {
        int channels;
        const char* flag; // a mode switch, or nullptr for processing
        bool hostBypass;
    } cases[] = {
        { 1, nullptr, false }, { 2, nullptr, false },  { 2, "bypass", false }, { 2, "deltaListen", false },
        { 2, nullptr, true },  { 6, nullptr, false },  { 12, nullptr, false }, { 12, "autoHandoff", false },
        { 2, "levelMatch", false }, { 2, "deClip", false }, { 2, "alOn", false }, { 1, "autoHandoff", false },
        // Every output path on the beds too (5.1 and 7.1.4, both with an LFE),
        // and the host's bypass on every layout.
        { 1, nullptr, true },        { 6, "bypass", false },  { 6, "deltaListen", false },
        { 6, "levelMatch", false },  { 6, nullptr, true },    { 12, "bypass", false },
        { 12, "deltaListen", false }, { 12, "levelMatch", false }, { 12, nullptr, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + (c.flag ? c.flag : "processing")
                     + (c.hostBypass ? ", host bypass" : ""));
        // Setup may allocate, so the processor, its parameters and the noise buffer are made
        // before the guard exists.
        auto processor = makeProcessor(layoutForChannels(c.channels));
        if (c.flag != nullptr)
            setParameter(*processor, c.flag, 1.0f);
        // Level match is run together with the internal bypass. The std::string matters: comparing
        // two char pointers would compare addresses, not text.
        if (c.flag != nullptr && std::string(c.flag) == "levelMatch")
        {
            setParameter(*processor, "bypass", 1.0f);
        }
        // Starting from a setting other than 0 makes the later store of 0 a real change of mode.
        setParameter(*processor, "limTruePeak", 2.0f);

        auto buffer = noise(c.channels, 512 * 8, 1.2f);
        {
            keldra::test::RealtimeGuard guard;
            processInBlocks(*processor, buffer, 512, c.hostBypass);
            // A true-peak mode change rebuilds the interpolator at a block
            // boundary; the editor's integrated reset is taken at one too.
            processor->getValueTreeState().getRawParameterValue("limTruePeak")->store(0.0f);
            // The store above writes the raw value directly. Going through setParameter would
            // notify the host, and the locks of that notification would be counted too.
            processor->requestIntegratedReset();
            processInBlocks(*processor, buffer, 512, c.hostBypass);
            EXPECT_EQ(guard.allocations(), 0u);
            EXPECT_EQ(guard.locks(), 0u);
        }
    }
}

// Hosts deliver automation of "preset" on their audio thread, inside their
// process call (VST3 does). Setting a parameter there costs the framework's
// own notification, whichever the parameter; "preset" must add nothing to
// that, and the block must stay free of allocations and locks. The choice is
// only stored: the message thread's timer applies it.
TEST(ProcessorRealtime, PresetChosenOnTheAudioThreadIsOnlyStoredThere)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    auto buffer = noise(2, 512, 0.5f);

    struct Cost
    {
        std::size_t allocations = 0, locks = 0;
    };
    // Returns what one parameter change plus one block cost. Lookup and conversion happen before
    // the thread starts, so the guard covers just the notification and the process call.
    const auto hostSetsDuringABlock = [&](const char* id, float plainValue) {
        auto* parameter = processor->getValueTreeState().getParameter(id);
        const float normalised = parameter->convertTo0to1(plainValue);
        Cost cost;
        // The MIDI buffer is made before the guard, and the counts are copied out while the guard
        // still lives. The join below completes the write to cost before it is returned.
        std::thread audioThread([&] {
            juce::MidiBuffer midi;
            keldra::test::RealtimeGuard guard;
            parameter->setValueNotifyingHost(normalised);
            processor->processBlock(buffer, midi);
            cost = { guard.allocations(), guard.locks() };
        });
        audioThread.join();
        return cost;
    };

    // The plain parameter gives the baseline: locks are compared with it, while allocations must
    // be zero for both.
    const auto anyParameter = hostSetsDuringABlock("deqMode", 2.0f); // a choice nothing of ours listens to
    const auto preset = hostSetsDuringABlock("preset", 3.0f);        // "Loud Master"
    EXPECT_EQ(anyParameter.allocations, 0u);
    EXPECT_EQ(preset.allocations, 0u);
    EXPECT_EQ(preset.locks, anyParameter.locks) << "the framework's notification alone takes " << anyParameter.locks;

    // No asynchronous update may have been triggered either, since posting one from the audio
    // thread would reach the message queue.
    EXPECT_FALSE(processor->isUpdatePending());
    // Calling the timer by hand applies the stored choice; a ratio of 2.5 shows that the preset
    // has arrived.
    processor->timerCallback();
    EXPECT_FLOAT_EQ(processor->getValueTreeState().getRawParameterValue("compRatio")->load(), 2.5f);
}

TEST(ProcessorRealtime, NonFiniteInputNeverPoisonsTheChain)
{
    // Mono passes its samples through untouched, but its meters must not take them.
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        auto processor = makeProcessor(layoutForChannels(channels));
        juce::AudioBuffer<float> bad(channels, 512);
        for (int i = 0; i < 512; ++i)
        {
            bad.setSample(0, i,
                          i % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());
            if (channels > 1)
                bad.setSample(1, i, -std::numeric_limits<float>::infinity());
        }
        processInBlocks(*processor, bad, 512);

        // One second at 48 kHz is longer than the 400 ms window of momentary loudness, so that
        // reading can come from good samples alone.
        auto good = noise(channels, 48000, 0.3f);
        processInBlocks(*processor, good, 512);
        for (int c = 0; c < channels; ++c)
        {
            // The last 224 samples of the bad block are still in the delay line when the good
            // signal starts, and mono passes them on as they are. The check therefore begins after
            // the latency plus one further block, at sample 736.
            for (int i = processor->getLatencySamples() + 512; i < good.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(good.getSample(c, i))) << c << " " << i;
        }
        const auto& meters = processor->getPublishedMeters();
        for (float reading : { meters.momentaryIn.load(), meters.momentaryOut.load(), meters.integratedOut.load(),
                               meters.crestDb.load() })
            EXPECT_TRUE(std::isfinite(reading));
        // A finite reading could still be a meter stuck at its floor. Uniform noise of 0.3 has an
        // RMS near -15 dB, so a working meter reads far above -40.
        EXPECT_GT(meters.momentaryOut.load(), -40.0f);
    }
}

} // namespace keldra::test
