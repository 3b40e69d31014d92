// What keldra-render says and returns when a run cannot be what was asked:
// options that mean nothing, containers that cannot hold the file, inputs
// cut short, outputs that cannot be written, a report that never arrives.

#include "processor/StateDocument.h"
#include "processor/StateTestSupport.h"
#include "tools/render/RenderToolFixture.h"

#include "render/DeliveryProfiles.h"
#include "render/ExitStatus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{

// A stereo ramp, so that a cut or a shift would show in the samples.
Audio ramp(int channels, sf_count_t frames)
{
    auto audio = silentAudio(channels, 48000, frames);
    // Channel 0 climbs from 0 to about 0.4995 over 997 frames and starts again; channel 1 runs
    // 0.25 lower, from -0.25 to about 0.2495, so swapped channels show as well. A shift changes
    // the samples unless it is a multiple of 997 frames. From the sixth channel on the ramp would
    // pass below -1.
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            audio.at(i, c) = 0.5f * static_cast<float>(i % 997) / 997.0f - 0.25f * static_cast<float>(c);
    return audio;
}

// A file whose header promises `frames` frames, cut to about half of its bytes.
void writeCutShort(const fs::path& path, int format, sf_count_t frames)
{
    // The file is written whole first, so that its header states the full length, and the bytes
    // are cut afterwards. With 9600 stereo frames at 16 bits, 38,400 bytes of audio shrink to
    // about 19,200, or some 4800 frames. The cut goes by bytes, header included, and need not fall
    // on a frame boundary.
    writeAudio(path, ramp(2, frames), format);
    fs::resize_file(path, fs::file_size(path) / 2);
}

// Default settings for the rows that neither redirect standard output nor limit file sizes.
const RunSettings plain;

// One run and what must come of it. The rows fill the members by position, so a new member belongs
// at the end, or each table has to change. `said` and `notSaid` have the same type: swapping them
// in a row still compiles and turns the check around.
struct StatusCase
{
    const char* name;
    std::vector<std::string> args;
    RunSettings settings;
    // In these tables 2 goes with options refused, 1 with files or reports that fail, and 5 with
    // an input that ended early.
    int exitCode;
    std::vector<std::string> said;    // on stderr
    std::vector<std::string> notSaid; // what would mislead
    std::set<std::string> written;    // beside the fixtures afterwards
};

// Gives each test a fresh set of inputs, good and damaged, and a runner for tables of StatusCase.
// Tests whose expectations need more than a status, fragments of stderr and file names call
// render() themselves.
class RenderExitStatusTest : public RenderToolTest
{
protected:
    // Taking the array by reference lets the compiler deduce its length, so a table can gain or
    // lose rows without a count to keep in step.
    template <size_t count>
    void expectStatuses(const StatusCase (&cases)[count])
    {
        // Taken once, before the first row, so each row is held against the same starting set and
        // has to leave the folder as it found it.
        const auto fixtures = filesInWork();
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const auto run = render(c.args, c.settings);
            // EXPECT rather than ASSERT, so that a failing row still has its files checked and
            // removed, and the rows after it still run.
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            // Each fragment is searched for on its own: their order in the message is free, and an
            // empty list checks nothing.
            for (const auto& part : c.said)
                EXPECT_NE(run.err.find(part), std::string::npos) << "\"" << part << "\" missing in: " << run.err;
            for (const auto& part : c.notSaid)
                EXPECT_EQ(run.err.find(part), std::string::npos) << "\"" << part << "\" in: " << run.err;

            // Compared as whole sets, so a missing output fails the row just as a leftover
            // temporary file does.
            auto expected = fixtures;
            expected.insert(c.written.begin(), c.written.end());
            EXPECT_EQ(filesInWork(), expected) << "outputs or temporary files";
            // Without this, the out.wav of a row that succeeds would still be there for the next,
            // and a row that expects no output would fail for it.
            for (const auto& name : c.written)
                fs::remove(at(name));
        }
    }

    void SetUp() override
    {
        RenderToolTest::SetUp();
        writeAudio(at("in.wav"), ramp(2, 2000));
        // Just the channel count matters here: twelve is more than the 8 that FLAC and the 2 that
        // MP3 are expected to take.
        writeAudio(at("twelve.wav"), silentAudio(12, 48000, 100));
        // One second, long enough to break the small file limit: even at 16 bits its stereo output
        // needs 192,000 bytes, against 32,768 allowed.
        writeAudio(at("long.wav"), ramp(2, 48000));
        // One cut file for each of four containers, since each states its length in its own way
        // and the reader has to notice the shortfall in all of them.
        writeCutShort(at("cut.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 9600);
        writeCutShort(at("cut.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 9600);
        writeCutShort(at("cut.w64"), SF_FORMAT_W64 | SF_FORMAT_FLOAT, 9600);
        writeCutShort(at("cut.rf64"), SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 9600);
        // A folder under a name that a row passes to --state, to show that a directory is refused
        // as such.
        fs::create_directory(at("saved"));
        fs::create_directory(at("masters"));
        // Opening the stream is enough to create the file; nothing is written to it, so it stays
        // at zero bytes.
        std::ofstream(at("empty.state")).flush();
    }
};

TEST_F(RenderExitStatusTest, StatusesAndMessagesSayWhatHappened)
{
    // On Linux, /dev/full opens normally and fails each write with "No space left on device", so
    // the error appears only once the report is written or flushed.
    const RunSettings fullDisk { "/dev/full", std::nullopt };
    // 32,768 bytes. In the trace row, in.wav at 16 bits comes to about 8000 bytes and fits, while
    // blocks of 16 frames cut its 2000 frames into 125, enough for the trace to be what outgrows
    // the limit.
    const RunSettings smallFileLimit { "", 32 * 1024 };
    // "nan" and "-inf" are spellings that common number parsers accept, so those rows need an
    // explicit refusal. The long number in the directory row is 2^63 - 1, a nonsense size that
    // must not reach the user. Cut inputs still list out.wav as written: status 5 reports a
    // finished render of a short input, unlike status 1 or 2.
    const StatusCase cases[] = {
        // Options that would otherwise read as not given, or as a number.
        { "target NaN", { "in.wav", "-o", "out.wav", "--target", "nan" }, plain, 2, { "--target", "nan" }, { "reach" }, {} },
        { "target infinite", { "in.wav", "-o", "out.wav", "--target=-inf" }, plain, 2, { "--target" }, { "reach" }, {} },
        { "empty preset", { "in.wav", "-o", "out.wav", "--preset", "" }, plain, 2, { "--preset", "empty" }, {}, {} },
        { "empty state", { "in.wav", "-o", "out.wav", "--state", "" }, plain, 2, { "--state", "empty" }, {}, {} },
        { "empty output", { "in.wav", "-o", "" }, plain, 2, { "--output", "empty" }, {}, {} },
        { "empty input", { "", "-o", "out.wav" }, plain, 2, { "input", "empty" }, {}, {} },
        { "empty trace", { "in.wav", "-o", "out.wav", "--meters", "" }, plain, 2, { "--meters", "empty" }, {}, {} },
        { "empty plot", { "in.wav", "-o", "out.wav", "--plot", "" }, plain, 2, { "--plot", "empty" }, {}, {} },
        // What the containers hold, said as it is.
        { "12 channels to FLAC", { "twelve.wav", "-o", "out.flac" }, plain, 2, { "FLAC", "at most 8 channels", "12" },
          { "--bits" }, {} },
        { "float FLAC", { "in.wav", "-o", "out.flac", "--bits", "32" }, plain, 2, { "FLAC", "--bits 16 or 24" }, {}, {} },
        { "unknown extension", { "in.wav", "-o", "x.m4a" }, plain, 2, { "x.m4a", "\".m4a\"", ".flac", ".mp3", "--format" },
          {}, {} },
        // State files that are none.
        { "state is a directory", { "in.wav", "-o", "out.wav", "--state", "saved" }, plain, 1, { "saved", "directory" },
          { "9223372036854775807", "size" }, {} },
        { "state file empty", { "in.wav", "-o", "out.wav", "--state", "empty.state" }, plain, 1,
          { "empty.state", "empty" }, {}, {} },
        // Inputs cut short: rendered as far as they go, and said so.
        { "WAV cut short", { "cut.wav", "-o", "out.wav" }, plain, 5, { "cut.wav", "cut short" }, {}, { "out.wav" } },
        { "AIFF cut short", { "cut.aiff", "-o", "out.wav" }, plain, 5, { "cut.aiff", "cut short" }, {}, { "out.wav" } },
        { "W64 cut short", { "cut.w64", "-o", "out.wav" }, plain, 5, { "cut.w64", "cut short" }, {}, { "out.wav" } },
        { "RF64 cut short", { "cut.rf64", "-o", "out.wav" }, plain, 5, { "cut.rf64", "cut short" }, {}, { "out.wav" } },
        { "intact input", { "in.wav", "-o", "out.wav" }, plain, 0, {}, { "cut short" }, { "out.wav" } },
        { "batch with an input cut short", { "in.wav", "cut.wav", "-o", "masters" }, plain, 5, { "cut.wav", "cut short" },
          {}, {} },
        // Reports that never arrive: the files are written, the run is not a success.
        { "JSON report to a full disk", { "in.wav", "-o", "out.wav", "--json" }, fullDisk, 1,
          { "standard output", "No space left" }, {}, { "out.wav" } },
        { "text report to a full disk", { "in.wav", "-o", "out.wav" }, fullDisk, 1,
          { "standard output", "No space left" }, {}, { "out.wav" } },
        { "listing to a full disk", { "--list-presets" }, fullDisk, 1, { "standard output" }, {}, {} },
        // A file-size limit: the write fails with a message, nothing is left behind.
        { "output past the file-size limit", { "long.wav", "-o", "out.wav" }, smallFileLimit, 1,
          { "out.wav", "File too large" }, {}, {} },
        { "trace past the file-size limit",
          { "in.wav", "-o", "out.wav", "--bits", "16", "--block", "16", "--meters", "trace.jsonl" }, smallFileLimit, 1,
          { "trace.jsonl", "File too large" }, {}, {} },
    };
    expectStatuses(cases);
}

// Lossy containers, deliveries, albums, rates and checks asked for wrongly:
// refused with what is wrong, before anything is written.
TEST_F(RenderExitStatusTest, DeliveryOptionsGivenWronglySayWhatIsWrong)
{
    // No row lists a written file, so any output fails it. The fragments ask for the offending
    // value together with the limit or the option to change, as with 4000 against 8000. The last
    // row expects 1, not 2: its options are valid and the file is what is missing.
    const StatusCase cases[] = {
        { "MP3 of 12 channels", { "twelve.wav", "-o", "x.mp3" }, plain, 2, { "MP3", "at most 2 channels", "12" }, {}, {} },
        { "Opus at 44.1 kHz", { "in.wav", "-o", "x.opus", "--rate", "44100" }, plain, 2,
          { "Ogg Opus holds only 8000, 12000, 16000, 24000, 48000 Hz", "44100", "--rate" }, {}, {} },
        { "MP3 at 96 kHz", { "in.wav", "-o", "x.mp3", "--rate", "96000" }, plain, 2, { "MP3 holds only", "96000" }, {}, {} },
        { "bits of a lossy file", { "in.wav", "-o", "x.ogg", "--bits", "16" }, plain, 2, { "Ogg Vorbis", "--bits" }, {}, {} },
        { "unknown profile", { "in.wav", "-o", "out.wav", "--deliver", "radio" }, plain, 2,
          { "no delivery profile \"radio\"", "streaming", "atsc-a85", "--list-profiles" }, {}, {} },
        { "profile and target", { "in.wav", "-o", "out.wav", "--deliver", "streaming", "--target", "-14" }, plain, 2,
          { "--deliver", "--target" }, {}, {} },
        { "album of one", { "in.wav", "-o", "masters", "--album", "--target", "-14" }, plain, 2,
          { "--album needs two or more inputs" }, {}, {} },
        { "rate too low", { "in.wav", "-o", "out.wav", "--rate", "4000" }, plain, 2, { "--rate", "4000", "8000" }, {}, {} },
        { "rate too high", { "in.wav", "-o", "out.wav", "--rate", "768000" }, plain, 2, { "--rate", "384000" }, {}, {} },
        { "rate not a number", { "in.wav", "-o", "out.wav", "--rate", "44.1k" }, plain, 2, { "--rate" }, {}, {} },
        { "check with an output", { "--check", "in.wav", "-o", "out.wav" }, plain, 2, { "--check", "--output" }, {}, {} },
        { "check with settings", { "--check", "in.wav", "--set", "limOn=0" }, plain, 2, { "--check", "--set" }, {}, {} },
        { "check of nothing", { "--check", "--deliver", "streaming" }, plain, 2, { "--check needs the files" }, {}, {} },
        { "check of a missing file", { "--check", "in.wav", "missing.wav" }, plain, 1, { "missing.wav", "does not exist" },
          {}, {} },
    };
    expectStatuses(cases);
}

TEST_F(RenderExitStatusTest, InputCutShortRendersWhatItHolds)
{
    for (const char* name : { "cut.wav", "cut.aiff", "cut.w64", "cut.rf64" })
    {
        SCOPED_TRACE(name);
        const auto held = readAudio(at(name)); // as far as it goes
        // Guards for the comparison below: with no frames held it would prove nothing, and with
        // 9600 the file would not have been cut at all.
        ASSERT_GT(held.frames(), 0);
        ASSERT_LT(held.frames(), 9600);
        // Bypass and level matching off leave nothing to alter the samples, so the output can be
        // compared with the input directly.
        const auto run = render({ name, "-o", "out.wav", "--json", "--set", "bypass=on", "--set", "levelMatch=off" });
        EXPECT_EQ(run.exitCode, keldra::render::exitInputEndedEarly) << run.err;
        const auto report = nlohmann::json::parse(run.out);
        EXPECT_EQ(report["input"]["cutShort"], true);
        // The report must count the frames actually read, not the 9600 that the header promises.
        EXPECT_EQ(report["frames"], held.frames());
        // The internal bypass passes the held audio through unchanged.
        expectSameSamples(held, readAudio(at("out.wav")));
    }
}

// The renderer reads a state file before any processor does, in both forms a
// host may keep one in: nested past the limit or written against the
// framework's XML reader, it is refused like any file that is no state.
TEST_F(RenderExitStatusTest, StateFilesNestedPastTheLimitOrHostileAreRefused)
{
    // Binary mode keeps the bytes exactly as given, and the temporary stream closes at the end of
    // the statement, so the file is complete before the renderer opens it.
    const auto writeText = [&](const std::string& name, const std::string& text) {
        std::ofstream(at(name), std::ios::binary) << text;
    };
    // Written by pointer and size, because a binary block may contain zero bytes, at which
    // streaming it as text would stop.
    const auto writeBinary = [&](const std::string& name, const std::string& text) {
        const auto block = wrappedStateText(text);
        std::ofstream(at(name), std::ios::binary).write(static_cast<const char*>(block.getData()),
                                                        static_cast<std::streamsize>(block.getSize()));
    };
    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
    };
    // The first two rows pin the limit from both sides: the maximum depth loads, one level more
    // does not. The entity's value refers to itself, so a reader that expanded it naively would
    // never finish.
    const Case cases[] = {
        { "at the limit", nestedStateText(keldra::maximumStateNesting), true },
        { "past the limit", nestedStateText(keldra::maximumStateNesting + 1), false },
        { "30,000 deep", nestedStateText(30000), false },
        { "self-expanding entity", "<!DOCTYPE x [<!ENTITY a \"x&a;\">]>\n<PARAMETERS uiExpanded=\"&a;\"/>", false },
        { "instruction before text", "<PARAMETERS><?x?>y</PARAMETERS>", false },
    };
    // Five texts in two forms make ten runs, each overwriting the same saved.state.
    for (const auto& c : cases)
        for (const bool binary : { false, true })
        {
            SCOPED_TRACE(testing::Message() << c.name << (binary ? ", binary" : ", XML text"));
            binary ? writeBinary("saved.state", c.text) : writeText("saved.state", c.text);
            const auto run = render({ "in.wav", "-o", "out.wav", "--state", "saved.state", "-q" });
            if (c.accepted)
            {
                EXPECT_EQ(run.exitCode, 0) << run.err;
                EXPECT_TRUE(fs::exists(at("out.wav")));
            }
            else
            {
                // Exactly 1, so that a crash on a hostile file is not mistaken for a refusal.
                EXPECT_EQ(run.exitCode, 1) << run.err;
                EXPECT_NE(run.err.find("\"saved.state\" is not a saved state"), std::string::npos) << run.err;
                EXPECT_FALSE(fs::exists(at("out.wav")));
            }
            // An accepted state leaves out.wav behind, which would make the next refused one look
            // as if it had rendered. Removing a file that is not there does no harm.
            fs::remove(at("out.wav"));
        }
}

TEST_F(RenderExitStatusTest, HelpAndReadmeGiveEveryStatus)
{
    const auto help = render({ "--help" });
    ASSERT_EQ(help.exitCode, 0) << help.err;
    std::ifstream readmeFile(std::string(KELDRA_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readmeFile) << "README.md";
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration.
    const std::string readme((std::istreambuf_iterator<char>(readmeFile)), std::istreambuf_iterator<char>());
    for (const auto& status : keldra::render::exitStatuses)
    {
        // The help must show code and meaning with two spaces between them. In the README the
        // meaning alone is looked for, so its layout is free, but a line break inside the phrase
        // would fail the test.
        const std::string line = std::to_string(status.code) + "  " + status.meaning;
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
        EXPECT_NE(readme.find(status.meaning), std::string::npos) << "README lacks: " << status.meaning;
    }
}

TEST_F(RenderExitStatusTest, ListingAndReadmeGiveEveryDeliveryProfile)
{
    const auto listing = render({ "--list-profiles" });
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    // Exact equality: standard output may hold nothing besides the listing.
    EXPECT_EQ(listing.out, keldra::render::profileListing());
    std::ifstream readmeFile(std::string(KELDRA_SOURCE_DIR) + "/README.md");
    const std::string readme((std::istreambuf_iterator<char>(readmeFile)), std::istreambuf_iterator<char>());
    // The README has to carry the listing character for character, spacing and line breaks
    // included, so a changed profile means pasting the new listing there.
    EXPECT_NE(readme.find(listing.out), std::string::npos) << "README lacks the profiles as --list-profiles gives them";
}

} // namespace

} // namespace keldra::test
