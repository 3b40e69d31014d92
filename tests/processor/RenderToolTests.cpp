// keldra-render end to end: the built tool runs as a child process in a fresh
// directory per test, on small files written here.

#include "processor/ProcessorHarness.h"
#include "tools/render/RenderToolFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{

// Command-line arguments that turn the five stages off, so a test can expect the output to equal
// the input. Tests append them to their own arguments with joined().
const std::vector<std::string> everyStageOff { "--set", "deClip=0", "--set", "deqOn=0", "--set", "alOn=0",
                                               "--set", "compOn=0", "--set", "limOn=0" };

// Distinct values per channel, so a swapped or shifted channel shows, and
// impulses at both ends, so a missing flush or an uncut lead-in shows.
Audio impulses(int channels, int sampleRate, sf_count_t frames, sf_count_t k)
{
    // Channel 0 gets 0.25, 0.8 and -0.5; channel 5 gets 0.30, 0.55 and -0.35. The peaks stay below
    // the -1 dB ceiling of about 0.891, so even the clamped LFE comes through unchanged. k has to
    // lie strictly between the first and last frame, or one impulse overwrites another.
    auto audio = silentAudio(channels, sampleRate, frames);
    for (int c = 0; c < channels; ++c)
    {
        audio.at(0, c) = 0.25f + 0.01f * static_cast<float>(c);
        audio.at(k, c) = 0.8f - 0.05f * static_cast<float>(c);
        audio.at(frames - 1, c) = -(0.5f - 0.03f * static_cast<float>(c));
    }
    return audio;
}

// An empty file passes too, so a caller needs to check the frame count as well.
bool allZero(const Audio& audio)
{
    return std::all_of(audio.samples.begin(), audio.samples.end(), [](float s) { return s == 0.0f; });
}

bool isFiniteNumber(const nlohmann::json& value) { return value.is_number() && std::isfinite(value.get<double>()); }

bool isFiniteOrNull(const nlohmann::json& value) { return value.is_null() || isFiniteNumber(value); }

// Every field a plot of the trace relies on, with its JSON type.
void expectRecordFields(const nlohmann::json& record, int channels)
{
    // contains() comes first because operator[] on a const JSON object must not be given an absent
    // key.
    for (const char* name : { "momentaryIn", "shortTermIn", "integratedIn", "momentaryOut", "shortTermOut",
                              "integratedOut", "deqGainDb", "deqDetectorDb", "deqFrequency", "autoLevelGainDb",
                              "compGainReductionDb", "limGainReductionDb", "safeClipDb", "crestDb" })
        EXPECT_TRUE(record.contains(name) && isFiniteOrNull(record[name])) << name << " in " << record;
    for (const char* name : { "flush", "autoLevelHolding", "crestValid", "handoffActive", "deClipActive" })
        EXPECT_TRUE(record.contains(name) && record[name].is_boolean()) << name << " in " << record;
    EXPECT_TRUE(isFiniteNumber(record["t"]));
    EXPECT_TRUE(record["start"].is_number_integer());
    EXPECT_TRUE(record["length"].is_number_integer());

    // The peak and clip lists have one entry per channel, while the two handoff lists have three
    // entries whatever the layout.
    const std::pair<const char*, size_t> lists[] = { { "peakInDb", channels }, { "peakOutDb", channels },
                                                     { "clipIn", channels },   { "clipOut", channels },
                                                     { "handoffShare", 3 },    { "handoffOffsetsDb", 3 } };
    for (const auto& [name, size] : lists)
    {
        // These two ASSERTs leave the helper, so entries are read just when the list exists and
        // has the right size. Names that begin with clip hold booleans; the others hold numbers or
        // null.
        ASSERT_TRUE(record.contains(name) && record[name].is_array()) << name << " in " << record;
        ASSERT_EQ(record[name].size(), size) << name;
        for (const auto& v : record[name])
            EXPECT_TRUE(std::string(name).rfind("clip", 0) == 0 ? v.is_boolean() : isFiniteOrNull(v))
                << name << " in " << record;
    }
}

// A trace field over all records, nulls left out.
std::vector<double> column(const std::vector<nlohmann::json>& records, const char* name)
{
    // Dropping nulls means that an index here is not a record number, and a field that was null
    // throughout gives an empty vector with no largest element to read.
    std::vector<double> values;
    for (const auto& r : records)
        if (r[name].is_number())
            values.push_back(r[name].get<double>());
    return values;
}

// Without an input file the tool renders its demo into the working directory. The report is then
// held against the written file: frame count, duration, and loudness and true peak measured again
// here, so the figures are not merely compared with themselves.
TEST_F(RenderToolTest, DemoRendersAndReportsOneJsonObject)
{
    const auto run = render({ "--json" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(fs::exists(at("keldra-demo.wav")));

    nlohmann::json report;
    // Parsing the whole of standard output fails if a progress line or a second object is mixed
    // in.
    ASSERT_NO_THROW(report = nlohmann::json::parse(run.out)) << run.out;
    for (const char* side : { "input", "output" })
        for (const char* figure : { "integratedLufs", "truePeakDbtp" })
            EXPECT_TRUE(isFiniteNumber(report[side][figure])) << side << "." << figure << " = " << report[side][figure];
    EXPECT_EQ(report["output"]["file"], "keldra-demo.wav");
    EXPECT_EQ(report["channels"], 2);
    EXPECT_EQ(report["sampleRate"], 48000.0);
    EXPECT_EQ(report["latencySamples"], 224);
    EXPECT_TRUE(isFiniteNumber(report["durationSeconds"]));

    const auto processed = readAudio(at("keldra-demo.wav"));
    EXPECT_EQ(processed.channels, 2);
    EXPECT_EQ(processed.frames(), report["frames"].get<sf_count_t>());
    EXPECT_NEAR(static_cast<double>(processed.frames()) / 48000.0, report["durationSeconds"].get<double>(), 1e-9);
    const auto [outLoudness, outPeak] = measureStereo(processed);
    EXPECT_NEAR(report["output"]["integratedLufs"].get<double>(), outLoudness, 0.01);
    EXPECT_NEAR(report["output"]["truePeakDbtp"].get<double>(), outPeak, 0.01);

    // The internal bypass writes the demo programme itself: it is what the report
    // measured as input, a plausible master, and the processed file differs from it.
    const auto dryRun = render({ "-q", "-o", "dry.wav", "--set", "bypass=on" });
    ASSERT_EQ(dryRun.exitCode, 0) << dryRun.err;
    const auto dry = readAudio(at("dry.wav"));
    const auto [inLoudness, inPeak] = measureStereo(dry);
    EXPECT_NEAR(report["input"]["integratedLufs"].get<double>(), inLoudness, 0.01);
    EXPECT_NEAR(report["input"]["truePeakDbtp"].get<double>(), inPeak, 0.01);
    EXPECT_GT(inPeak, -3.0);
    EXPECT_LT(inPeak, 0.0);
    EXPECT_GT(inLoudness, -20.0);
    EXPECT_LT(inLoudness, -9.0);
    // Equal lengths make the sample-by-sample comparison below valid; the dry render has had its
    // latency cut as well, so the two files line up.
    ASSERT_EQ(dry.frames(), processed.frames());
    double largestDifference = 0.0;
    for (size_t i = 0; i < dry.samples.size(); ++i)
        largestDifference = std::max(largestDifference, std::abs(static_cast<double>(dry.samples[i] - processed.samples[i])));
    EXPECT_GT(largestDifference, 0.01);
}

// With no -o the output name is the input's stem plus -keldra. The latency of 216 is the 44.1 kHz
// figure, so this also shows that the tool prepares the processor at the file's rate.
TEST_F(RenderToolTest, TextReportNamesFilesLatencyAndFigures)
{
    writeAudio(at("tone.wav"), impulses(2, 44100, 4410, 1000));
    const auto run = render({ "tone.wav" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(at("tone-keldra.wav")));
    for (const char* expected : { "tone.wav", "tone-keldra.wav", "44100 Hz", "latency removed 216", "LUFS", "dBTP" })
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << " missing in:\n" << run.out;
}

// With the stages off, the file written must equal the one read. That takes two corrections in the
// tool: the latency is cut from the start, and as many extra frames are fed in to push the tail
// out. At 48 kHz with 4801 frames and blocks of 100, 5025 frames go through in 51 blocks, the last
// one 25 long.
TEST_F(RenderToolTest, OutputLinesUpWithInputSampleForSample)
{
    struct Case
    {
        int channels, sampleRate, blockSize;
        sf_count_t frames;
    };
    // Blocks of 1, blocks that do not divide the length, a block larger than
    // the file; 44.1 kHz has another latency than 48 kHz; mono and 5.1 (with
    // its LFE) are delayed like stereo.
    const Case cases[] = {
        { 2, 48000, 512, 4800 }, { 2, 48000, 1, 2400 },   { 2, 48000, 100, 4801 }, { 2, 48000, 4096, 4801 },
        { 2, 48000, 8192, 3000 }, { 2, 44100, 100, 4801 }, { 1, 48000, 100, 4801 }, { 6, 48000, 333, 4801 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, " << c.sampleRate << " Hz, block " << c.blockSize
                                        << ", " << c.frames << " frames");
        const auto input = impulses(c.channels, c.sampleRate, c.frames, 1000);
        writeAudio(at("in.wav"), input);
        const auto run = render(joined({ "in.wav", "-o", "out.wav", "-q", "--block", std::to_string(c.blockSize) },
                                       everyStageOff));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        expectSameSamples(input, readAudio(at("out.wav")));
    }
}

// The rows run from no output options, through an extension in -o, to --bits and --format. Without
// -o the container follows the input, yet the samples become float, as the 24-bit AIFF row shows.
// FLAC cannot store float samples, so its row expects 24 bit.
TEST_F(RenderToolTest, OutputContainerFollowsFormatOptionThenExtensionThenInput)
{
    struct Case
    {
        const char* input;
        int inputFormat;
        std::vector<std::string> args;
        const char* output;
        int expectedFormat;
        // Zero asks for identical floats. One 24-bit step is 1/8388608, and two 16-bit steps are
        // 2/32768, about 0.00006.
        float tolerance; // quantisation of the output samples
    };
    constexpr int wavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const Case cases[] = {
        { "in.wav", wavFloat, {}, "in-keldra.wav", wavFloat, 0.0f },
        { "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, {}, "in-keldra.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0f },
        { "in.wav", wavFloat, { "-o", "out.aiff" }, "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0f },
        { "in.wav", wavFloat, { "-o", "out.flac" }, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0f / 8388608.0f },
        { "in.wav", wavFloat, { "-o", "out.wav", "--bits", "24" }, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24,
          1.0f / 8388608.0f },
        // Dither adds up to one step of noise on top of the rounding.
        { "in.wav", wavFloat, { "-o", "out.wav", "--bits", "16" }, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
          2.0f / 32768.0f },
        { "in.wav", wavFloat, { "-o", "out.data", "--format", "w64" }, "out.data", SF_FORMAT_W64 | SF_FORMAT_FLOAT,
          0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output);
        // Output names recur between rows, so an old out.wav could otherwise be taken for the new
        // result.
        fs::remove(at(c.output));
        const auto input = impulses(2, 48000, 2000, 1000);
        writeAudio(at(c.input), input, c.inputFormat);
        const auto run = render(joined(joined({ c.input, "-q" }, c.args), everyStageOff));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto output = readAudio(at(c.output));
        EXPECT_EQ(output.format, c.expectedFormat);
        ASSERT_EQ(output.frames(), input.frames());
        // Comparing with the generated samples would be wrong for the 24-bit input: its file has
        // already rounded values such as 0.26, and that is no error of the tool.
        const auto reference = readAudio(at(c.input)); // as the tool read it
        for (size_t i = 0; i < reference.samples.size(); ++i)
            ASSERT_NEAR(output.samples[i], reference.samples[i], c.tolerance) << "sample " << i;
    }
}

TEST_F(RenderToolTest, ChannelPositionsOfTheInputAreKept)
{
    // 5.1 with side surrounds, as an extensible WAV names it.
    std::vector<int> positions { SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                                 SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT };
    const auto input = impulses(6, 48000, 2000, 1000);
    {
        SF_INFO info {};
        info.channels = 6;
        info.samplerate = 48000;
        info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_24;
        SNDFILE* file = sf_open(at("bed.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        // The map is part of the header, so it is set before the first samples are written.
        // sf_close then completes the file before the tool opens it.
        ASSERT_EQ(sf_command(file, SFC_SET_CHANNEL_MAP_INFO, positions.data(), 6 * sizeof(int)), SF_TRUE);
        sf_writef_float(file, input.samples.data(), input.frames());
        sf_close(file);
    }
    const auto run = render(joined({ "bed.wav", "-q" }, everyStageOff));
    ASSERT_EQ(run.exitCode, 0) << run.err;

    SF_INFO info {};
    SNDFILE* file = sf_open(at("bed-keldra.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Filled with -1, so a map that was not read back cannot pass for the expected one.
    std::vector<int> written(6, -1);
    EXPECT_EQ(sf_command(file, SFC_GET_CHANNEL_MAP_INFO, written.data(), 6 * sizeof(int)), SF_TRUE);
    sf_close(file);
    EXPECT_EQ(info.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    EXPECT_EQ(written, positions);
}

// Each row must fail with the right exit code, name the culprit on standard error and leave the
// directory as it was. Code 2 goes with a command line that cannot be right, such as an unknown
// option or one file in two roles; code 1 goes with trouble in the files themselves, such as a
// missing folder or too many channels.
TEST_F(RenderToolTest, FailuresExitNonZeroAndLeaveNoOutput)
{
    writeAudio(at("in.wav"), impulses(2, 48000, 2000, 1000));
    writeAudio(at("thirteen.wav"), silentAudio(13, 48000, 100));
    std::ofstream(at("notaudio.wav")) << "this is text, not audio\n";
    fs::create_directory(at("taken.wav"));
    // Opening a pipe for writing waits until something reads it, so a tool that did not look at
    // the file type first would hang here.
    ASSERT_EQ(::mkfifo(at("pipe.wav").c_str(), 0644), 0);
    // Taken after the fixtures are in place; each run must leave exactly this listing, so
    // temporary files count as leftovers too.
    const auto fixtures = filesInWork();

    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> messageParts;
    };
    // ./out.wav and out.wav are spelled differently but are one file, so comparing the option
    // texts would not catch it. In the row with an unwritable output, trace.jsonl itself could be
    // created and must still not remain.
    const Case cases[] = {
        { "missing input", { "missing.wav", "-o", "out.wav" }, 1, { "missing.wav" } },
        { "non-audio input", { "notaudio.wav", "-o", "out.wav" }, 1, { "notaudio.wav" } },
        { "13 channels", { "thirteen.wav", "-o", "out.wav" }, 1, { "13 channels", "1 to 12" } },
        { "output directory missing", { "in.wav", "-o", "absent/out.wav" }, 1, { "absent" } },
        { "output is a directory", { "in.wav", "-o", "taken.wav" }, 1, { "taken.wav" } },
        { "output is the input", { "in.wav", "-o", "in.wav" }, 2, { "in.wav" } },
        { "output is a pipe", { "in.wav", "-o", "pipe.wav" }, 1, { "pipe.wav", "not a regular file" } },
        { "trace directory missing", { "in.wav", "-o", "out.wav", "--meters", "absent/trace.jsonl" }, 1,
          { "absent" } },
        { "trace is a directory", { "in.wav", "-o", "out.wav", "--meters", "taken.wav" }, 1, { "taken.wav" } },
        { "output unwritable beside a trace", { "in.wav", "-o", "absent/out.wav", "--meters", "trace.jsonl" }, 1,
          { "absent" } },
        { "trace is the output", { "in.wav", "-o", "out.wav", "--meters", "./out.wav" }, 2, { "out.wav" } },
        { "trace is the input", { "in.wav", "-o", "out.wav", "--meters", "in.wav" }, 2, { "in.wav" } },
        { "unknown parameter", { "in.wav", "-o", "out.wav", "--set", "fooBar=1" }, 2,
          { "fooBar", "preset", "deqFreq", "limCeiling", "levelMatch" } },
        { "no value", { "in.wav", "-o", "out.wav", "--set", "compRatio" }, 2, { "ID=VALUE" } },
        { "non-numeric value", { "in.wav", "-o", "out.wav", "--set", "compRatio=abc" }, 2, { "compRatio", "abc" } },
        { "non-finite value", { "in.wav", "-o", "out.wav", "--set", "limCeiling=nan" }, 2, { "limCeiling", "nan" } },
        { "unknown choice item", { "in.wav", "-o", "out.wav", "--set", "limTruePeak=8x" }, 2,
          { "limTruePeak", "\"OFF\"", "\"2x\"", "\"4x\"" } },
        { "bad switch value", { "in.wav", "-o", "out.wav", "--set", "deqOn=maybe" }, 2, { "deqOn", "on", "off" } },
        { "unknown preset", { "in.wav", "-o", "out.wav", "--preset", "Nope" }, 2,
          { "Nope", "\"Default\"", "\"Mastering Glue\"", "\"Immersive Bus\"" } },
        { "not a state", { "in.wav", "-o", "out.wav", "--state", "notaudio.wav" }, 1, { "notaudio.wav", "state" } },
        { "block size 0", { "in.wav", "-o", "out.wav", "--block", "0" }, 2, { "--block" } },
        { "float FLAC", { "in.wav", "-o", "out.flac", "--bits", "32" }, 2, { "FLAC" } },
        { "unknown option", { "in.wav", "-o", "out.wav", "--loud" }, 2, { "--loud" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto run = render(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        for (const auto& part : c.messageParts)
            EXPECT_NE(run.err.find(part), std::string::npos) << "\"" << part << "\" missing in: " << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_EQ(filesInWork(), fixtures) << "output or temporary file left behind";
        // The type is checked as well: a regular file put in place of the directory or the pipe
        // would have the same name.
        EXPECT_TRUE(fs::is_directory(at("taken.wav")));
        EXPECT_TRUE(fs::is_fifo(at("pipe.wav")));
    }
    // Two rows point the output or the trace at in.wav; its samples must have survived them.
    expectSameSamples(impulses(2, 48000, 2000, 1000), readAudio(at("in.wav")));
}

TEST_F(RenderToolTest, OutOfRangeValuesAreClampedWithAWarning)
{
    writeAudio(at("in.wav"), impulses(2, 48000, 2000, 1000));
    struct Case
    {
        const char* assignment;
        const char* id;
        // Choices and switches are reported as numbers: 4X is item 2 of OFF, 2x and 4x, whatever
        // its case, and off is 0. A numeric 9 for the same choice is clamped to 2.
        double applied;
        bool warned;
    };
    const Case cases[] = {
        { "compRatio=50", "compRatio", 20.0, true },    { "limCeiling=3", "limCeiling", -0.1, true },
        { "deqFreq=-5", "deqFreq", 200.0, true },       { "limTruePeak=9", "limTruePeak", 2.0, true },
        { "compKnee=3", "compKnee", 3.0, false },       { "limTruePeak=4X", "limTruePeak", 2.0, false },
        { "compScHpf=60hz", "compScHpf", 1.0, false },  { "deqOn=off", "deqOn", 0.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.assignment);
        const auto run = render({ "in.wav", "-o", "out.wav", "--json", "--set", c.assignment });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fs::exists(at("out.wav")));
        const bool warned = run.err.find("warning") != std::string::npos && run.err.find(c.id) != std::string::npos;
        EXPECT_EQ(warned, c.warned) << run.err;
        nlohmann::json report;
        ASSERT_NO_THROW(report = nlohmann::json::parse(run.out)) << run.out;
        EXPECT_NEAR(report["parameters"][c.id]["value"].get<double>(), c.applied, 1e-4);
    }
}

TEST_F(RenderToolTest, StateIsRestoredBeforePresetAndSets)
{
    // A state with every stage off and delta listen on: the output is the
    // delayed input minus itself, silence.
    juce::MemoryBlock state;
    {
        auto processor = keldra::test::makeProcessor(juce::AudioChannelSet::stereo());
        keldra::test::switchAllStagesOff(*processor);
        keldra::test::setParameter(*processor, "deltaListen", 1.0f);
        processor->getStateInformation(state);
    }
    // JUCE puts an eight-byte header before the XML in a binary state, so a larger size means
    // there is content.
    ASSERT_GT(state.getSize(), 8u);
    // Binary mode keeps the bytes as they are. The stream is a temporary, closed at the end of the
    // statement and so complete before the tool reads the file.
    std::ofstream(at("delta.state"), std::ios::binary)
        .write(static_cast<const char*>(state.getData()), static_cast<std::streamsize>(state.getSize()));
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(xml, nullptr);
    std::ofstream(at("delta.xml")) << xml->toString().toStdString();

    const auto input = impulses(2, 48000, 2000, 1000);
    writeAudio(at("in.wav"), input);

    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        bool expectSilence; // else the input itself
    };
    const std::vector<std::string> stagesOff = everyStageOff;
    // The expected results follow from the order of application. delta.state gives silence by
    // itself; a later deltaListen=off leaves the stages off and lets the input through. In the
    // last row the default preset has to come before the stage switches, or the stages would be
    // running and the samples would change.
    const Case cases[] = {
        { "binary state", { "--state", "delta.state" }, true },
        { "XML state", { "--state", "delta.xml" }, true },
        { "set after state", { "--state", "delta.state", "--set", "deltaListen=off" }, false },
        // Sets come after the preset even when the preset turns stages back on.
        { "sets after preset",
          joined({ "--state", "delta.state", "--preset", "default", "--set", "deltaListen=0" }, stagesOff), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove(at("out.wav"));
        const auto run = render(joined({ "in.wav", "-o", "out.wav", "-q" }, c.args));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto output = readAudio(at("out.wav"));
        if (c.expectSilence)
        {
            // An empty file would count as silent, so the length is compared too.
            EXPECT_EQ(output.frames(), input.frames());
            EXPECT_TRUE(allZero(output));
        }
        else
        {
            expectSameSamples(input, output);
        }
    }
}

TEST_F(RenderToolTest, PresetByNameWritesItsValues)
{
    // "Brickwall Clear" differs from the defaults in these settings only, so
    // setting them by hand must render the same samples.
    writeAudio(at("in.wav"), impulses(2, 48000, 24000, 3000));
    // The odd mix of capitals checks that preset names are matched without regard to case.
    const auto byPreset = render({ "in.wav", "-o", "preset.wav", "-q", "--preset", "brickwall CLEAR" });
    ASSERT_EQ(byPreset.exitCode, 0) << byPreset.err;
    const auto byHand = render({ "in.wav", "-o", "hand.wav", "-q", "--set", "deqOn=0", "--set", "compOn=0",
                                 "--set", "limAttack=0.15", "--set", "limLfAttack=15", "--set", "limRelease=120",
                                 "--set", "limDynRelease=20", "--set", "limTruePeak=4x" });
    ASSERT_EQ(byHand.exitCode, 0) << byHand.err;
    const auto defaults = render({ "in.wav", "-o", "default.wav", "-q" });
    ASSERT_EQ(defaults.exitCode, 0) << defaults.err;

    expectSameSamples(readAudio(at("hand.wav")), readAudio(at("preset.wav")));
    // The preset must also differ from the defaults. Without this, a preset and settings that were
    // both ignored would pass the comparison above.
    EXPECT_FALSE(readAudio(at("default.wav")).samples == readAudio(at("preset.wav")).samples);
}

// The trace follows the stream fed to the processor, which is the input plus one latency of extra
// frames, cut into blocks. Starts and times are given on the output's timeline, where the lead-in
// lies before zero.
TEST_F(RenderToolTest, MeterTraceHasOneRecordPerBlockOnTheOutputTimeline)
{
    struct Case
    {
        int channels, sampleRate, blockSize;
        sf_count_t frames;
    };
    // Mono takes the processor's dry path; a block larger than the file makes
    // the first block the flush block too; 44.1 kHz has another latency.
    const Case cases[] = {
        { 2, 48000, 512, 4801 }, { 1, 44100, 100, 2000 }, { 6, 48000, 333, 4801 }, { 2, 48000, 4096, 3000 },
    };
    constexpr sf_count_t impulseFrame = 1000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, " << c.sampleRate << " Hz, block " << c.blockSize
                                        << ", " << c.frames << " frames");
        fs::remove(at("trace.jsonl"));
        writeAudio(at("in.wav"), impulses(c.channels, c.sampleRate, c.frames, impulseFrame));
        const auto run = render(joined({ "in.wav", "-o", "out.wav", "--json", "--meters", "trace.jsonl", "--block",
                                         std::to_string(c.blockSize) },
                                       everyStageOff));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        nlohmann::json report;
        ASSERT_NO_THROW(report = nlohmann::json::parse(run.out)) << run.out;
        EXPECT_EQ(report["metersFile"], "trace.jsonl");
        const auto latency = report["latencySamples"].get<sf_count_t>();

        const auto records = readTrace(contents(at("trace.jsonl")));
        const auto streamFrames = c.frames + latency;
        // Rounded up: 4801 + 224 = 5025 frames in blocks of 512 make 10 records, and 3224 frames
        // in blocks of 4096 make one.
        ASSERT_EQ(static_cast<sf_count_t>(records.size()), (streamFrames + c.blockSize - 1) / c.blockSize);
        EXPECT_EQ(report["stages"]["blocks"].get<sf_count_t>(), static_cast<sf_count_t>(records.size()));

        double previousTime = -1e9;
        for (size_t b = 0; b < records.size(); ++b)
        {
            SCOPED_TRACE(testing::Message() << "record " << b);
            const auto& r = records[b];
            expectRecordFields(r, c.channels);
            // In the first case record 9 begins at stream frame 4608, is 417 frames long and has
            // start 4384. It ends at 5025, past the 4801 input frames, so it is a flush block;
            // record 8 ends at 4608 and is not.
            const auto streamStart = static_cast<sf_count_t>(b) * c.blockSize;
            const auto length = std::min<sf_count_t>(c.blockSize, streamFrames - streamStart);
            EXPECT_EQ(r["start"].get<sf_count_t>(), streamStart - latency);
            EXPECT_EQ(r["length"].get<sf_count_t>(), length);
            EXPECT_EQ(r["flush"].get<bool>(), streamStart + length > c.frames);
            const double t = r["t"].get<double>();
            EXPECT_NEAR(t, static_cast<double>(streamStart - latency) / c.sampleRate, 1e-7);
            EXPECT_GT(t, previousTime);
            previousTime = t;
        }

        // The loud impulse enters in the block fed with it and, the stages being
        // off, leaves unchanged in the block whose output span holds it. The
        // meters read it at the block's end, after at most one block of the
        // 0.35 s release; the channels' distinct levels keep their order.
        const double releaseAllowanceDb = 8.69 * c.blockSize / (0.35 * c.sampleRate) + 0.05;
        // At 48 kHz with blocks of 512, frame 1000 enters in record 1 and, 224 frames later,
        // leaves in record 2 at stream frame 1224. That record starts at 1024 - 224 = 800 on the
        // output timeline, before the impulse.
        const auto& entering = records[static_cast<size_t>(impulseFrame / c.blockSize)];
        const auto leavingIndex = static_cast<size_t>((impulseFrame + latency) / c.blockSize);
        const auto& leaving = records[leavingIndex];
        ASSERT_LE(leaving["start"].get<sf_count_t>(), impulseFrame);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            SCOPED_TRACE(testing::Message() << "channel " << ch);
            const double impulseDb = 20.0 * std::log10(0.8 - 0.05 * ch);
            for (const auto* reading : { &entering["peakInDb"][ch], &leaving["peakOutDb"][ch] })
            {
                // The upper bound rules out a reading above the impulse. The lower one allows for
                // the release: an exponential decay loses 8.69 dB per time constant, so 512 frames
                // at 48 kHz cost about 0.26 dB and the allowance comes to 0.31 dB.
                EXPECT_LE(reading->get<double>(), impulseDb + 0.01);
                EXPECT_GE(reading->get<double>(), impulseDb - releaseAllowanceDb);
            }
            if (ch > 0)
            {
                EXPECT_LT(entering["peakInDb"][ch], entering["peakInDb"][ch - 1]);
                EXPECT_LT(leaving["peakOutDb"][ch], leaving["peakOutDb"][ch - 1]);
            }
            // The block before must not show the impulse yet. It can hold the first impulse, which
            // on channel 5 is 0.30 or -10.5 dB, still below that channel's limit of -5.19 - 3 =
            // -8.19 dB. With a single record there is no block before.
            if (leavingIndex > 0)
            {
                EXPECT_LT(records[leavingIndex - 1]["peakOutDb"][ch].get<double>(), impulseDb - 3.0);
            }
        }
    }
}

// The summary in the report is computed again from the trace. Equality is exact, so both have to
// come from the same values per block, without one of them being rounded differently.
TEST_F(RenderToolTest, StageSummaryHoldsTheLargestChangesOfTheTrace)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        const char* mustMove; // a summary figure that must be above 0
    };
    const std::vector<std::string> hardCompression { "--set", "compThreshold=-24", "--set", "compRatio=8" };
    const Case cases[] = {
        { "hard compression", hardCompression, "compLargestReductionDb" },
        { "handoff and auto level", { "--set", "autoHandoff=on", "--set", "alOn=on" }, "limLargestReductionDb" },
    };
    double compressionFigure = 0.0; // of the first case, for the text report
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto run = render(joined({ "--json", "--meters", "trace.jsonl" }, c.args));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        nlohmann::json report;
        ASSERT_NO_THROW(report = nlohmann::json::parse(run.out)) << run.out;
        const auto& stages = report["stages"];
        const auto records = readTrace(contents(at("trace.jsonl")));
        ASSERT_FALSE(records.empty());
        // Without this, a summary and a trace that both stayed at zero would agree.
        EXPECT_GT(stages[c.mustMove].get<double>(), 0.0);
        if (&c == &cases[0])
            compressionFigure = stages["compLargestReductionDb"].get<double>();

        // Reductions are positive figures, so the largest is the maximum. A field that was null
        // throughout counts as 0.
        const auto largest = [&](const char* name) {
            const auto values = column(records, name);
            return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
        };
        const auto deqGains = column(records, "deqGainDb");
        const auto autoLevelGains = column(records, "autoLevelGainDb");
        // Auto level can go either way, so the gain farthest from zero is wanted with its sign: of
        // 2 and -3 it is -3.
        const double farthestAutoLevelGain = *std::max_element(
            autoLevelGains.begin(), autoLevelGains.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
        // The dynamic EQ's gain is split into two figures with a floor of zero: gains from -4 to
        // 1.5 give a boost of 1.5 and a cut of 4, and gains all below zero give a boost of 0.
        const std::pair<const char*, double> expected[] = {
            { "compLargestReductionDb", largest("compGainReductionDb") },
            { "limLargestReductionDb", largest("limGainReductionDb") },
            { "safeClipLargestDb", largest("safeClipDb") },
            { "deqLargestBoostDb", std::max(0.0, *std::max_element(deqGains.begin(), deqGains.end())) },
            { "deqLargestCutDb", std::max(0.0, -*std::min_element(deqGains.begin(), deqGains.end())) },
            { "autoLevelLargestGainDb", farthestAutoLevelGain },
        };
        for (const auto& [name, value] : expected)
            EXPECT_EQ(stages[name].get<double>(), value) << name;

        // The handoff figures are the state at the end of the render, not a maximum, so they are
        // compared with the last record.
        const auto& last = records.back();
        EXPECT_EQ(stages["handoffActive"], last["handoffActive"]);
        if (last["handoffActive"].get<bool>())
        {
            const auto& offsets = stages["handoffOffsetsDb"];
            // The trace lists the offsets by position, the summary by name: 0 is deq, 1 is comp
            // and 2 is lim.
            EXPECT_EQ(offsets["deq"], last["handoffOffsetsDb"][0]);
            EXPECT_EQ(offsets["comp"], last["handoffOffsetsDb"][1]);
            EXPECT_EQ(offsets["lim"], last["handoffOffsetsDb"][2]);
            EXPECT_TRUE(std::any_of(offsets.begin(), offsets.end(), [](const nlohmann::json& v) { return v.get<double>() != 0.0; }))
                << offsets;
        }
        else
        {
            EXPECT_TRUE(stages["handoffOffsetsDb"].is_null());
        }
    }

    // The text report shows the same figure.
    const auto text = render(hardCompression);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    char expectedLine[64];
    // One decimal and the exact column spacing are part of the match. The figure comes from the
    // JSON run, so the two renders of the demo have to agree.
    std::snprintf(expectedLine, sizeof(expectedLine), "compressor   %.1f dB reduction", compressionFigure);
    EXPECT_NE(text.out.find(expectedLine), std::string::npos) << expectedLine << " missing in:\n" << text.out;
}

// A stage that is off must report exactly zero, not a small remainder, and with no handoff running
// its offsets must be null rather than three zeros.
TEST_F(RenderToolTest, StagesSwitchedOffChangeNoGain)
{
    const auto run = render(joined({ "--json", "--meters", "trace.jsonl" }, everyStageOff));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json report;
    ASSERT_NO_THROW(report = nlohmann::json::parse(run.out)) << run.out;
    const auto& stages = report["stages"];
    for (const char* name : { "deqLargestCutDb", "deqLargestBoostDb", "autoLevelLargestGainDb",
                              "compLargestReductionDb", "limLargestReductionDb", "safeClipLargestDb" })
        EXPECT_EQ(stages[name], 0.0) << name;
    EXPECT_EQ(stages["handoffActive"], false);
    EXPECT_TRUE(stages["handoffOffsetsDb"].is_null());

    // The demo is loud enough that the stages would have worked.
    const auto records = readTrace(contents(at("trace.jsonl")));
    const auto loudness = column(records, "shortTermIn");
    // column() drops null readings, and max_element needs at least one value left to point at.
    ASSERT_FALSE(loudness.empty());
    EXPECT_GT(*std::max_element(loudness.begin(), loudness.end()), -20.0);
}

} // namespace

} // namespace keldra::test
