/*
 * Runs the snapshot program as a child process and checks its exit code, its output and the PNG
 * files it writes. The fixture gives a test its own temporary folder, and run() launches the tool
 * and collects the result. Successful runs are judged by image size and a background pixel;
 * refused ones by exit code 2 for bad arguments or 1 for a file that cannot be written, and by the
 * absence of the file.
 */
#include "snapshot/Gallery.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace keldra::test
{
namespace
{
// keldra-snapshot run as a separate process, as the README shows it.
class SnapshotTool : public ::testing::Test
{
protected:
    // The exit code stays -1 when the tool could not be started or did not finish in time, so
    // neither case can pass for 0, 1 or 2.
    struct Result
    {
        int exitCode = -1;
        juce::String output;
    };

    Result run(const juce::StringArray& arguments)
    {
        juce::StringArray command { KELDRA_SNAPSHOT_EXE };
        command.addArray(arguments);
        juce::ChildProcess process;
        Result result;
        if (! process.start(command))
            return result;
        // Output is read to its end before waiting. In the other order, a child with much to print
        // could fill the pipe and block, and the wait would run into its 60 second limit.
        result.output = process.readAllProcessOutput();
        if (process.waitForProcessToFinish(60000))
            result.exitCode = static_cast<int>(process.getExitCode());
        return result;
    }

    juce::File file(const char* name) const { return folder.getFile().getChildFile(name); }

    // Supplies a unique path, at which SetUp creates a directory instead of a file. Since the
    // directory fills with images, TearDown has to delete it recursively.
    juce::TemporaryFile folder;

    // A fatal failure here keeps the test body from running without its folder.
    void SetUp() override { ASSERT_TRUE(folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};

TEST_F(SnapshotTool, GalleryIsWrittenAtScaleOneAndTwo)
{
    const auto one = run({ "--gallery", "-o", file("one.png").getFullPathName() });
    ASSERT_EQ(one.exitCode, 0) << one.output;
    const auto two = run({ "--gallery", "-o", file("two.png").getFullPathName(), "--scale", "2" });
    ASSERT_EQ(two.exitCode, 0) << two.output;

    const auto small = juce::ImageFileFormat::loadFrom(file("one.png"));
    const auto large = juce::ImageFileFormat::loadFrom(file("two.png"));
    ASSERT_TRUE(small.isValid());
    ASSERT_TRUE(large.isValid());
    using keldra::snapshot::Gallery;
    EXPECT_EQ(small.getWidth(), Gallery::width);
    EXPECT_EQ(small.getHeight(), Gallery::height);
    EXPECT_EQ(large.getWidth(), 2 * Gallery::width);
    EXPECT_EQ(large.getHeight(), 2 * Gallery::height);
    // The tool also has to print the pixel size of the image it wrote.
    EXPECT_TRUE(one.output.contains(juce::String(small.getWidth()) + " x " + juce::String(small.getHeight())));

    // The sheet is painted on the page colour, edge to edge.
    EXPECT_EQ(small.getPixelAt(1, small.getHeight() - 2), juce::Colour(0xFFF2EEE2u));
    EXPECT_EQ(large.getPixelAt(large.getWidth() - 2, 1), juce::Colour(0xFFF2EEE2u));
}

TEST_F(SnapshotTool, EditorViewsAreWrittenAtTheirPageSizes)
{
    // Width and height are the page size times the scale: 1140 x 498 at scale 2 gives 2280 x 996.
    // The channel count and language do not change them.
    struct Case
    {
        const char* view;
        const char* channels;
        const char* language;
        const char* scale;
        int width, height;
    } cases[] = {
        { "compact", "2", "en", "1", 1140, 498 },  { "compact", "12", "jp", "1", 1140, 498 },
        { "detail", "2", "jp", "1", 1320, 1018 },  { "detail", "12", "en", "1", 1320, 1018 },
        { "compact", "6", "en", "2", 2280, 996 },
    };
    for (const auto& c : cases)
    {
        // The name is built from the row's options, as in "compact2en1.png", so the rows do not
        // overwrite one another's images.
        const auto name = juce::String(c.view) + c.channels + c.language + c.scale + ".png";
        const auto result = run({ "--view", c.view, "--channels", c.channels, "--language", c.language, "--scale",
                                  c.scale, "--demo", "0.5", "--hover", "deqQ", "-o", file(name.toRawUTF8()).getFullPathName() });
        ASSERT_EQ(result.exitCode, 0) << name << ": " << result.output;
        const auto image = juce::ImageFileFormat::loadFrom(file(name.toRawUTF8()));
        ASSERT_TRUE(image.isValid()) << name;
        EXPECT_EQ(image.getWidth(), c.width) << name;
        EXPECT_EQ(image.getHeight(), c.height) << name;
        // The page's cream, under the top bar's right end where nothing is drawn yet.
        EXPECT_EQ(image.getPixelAt(image.getWidth() - 4, image.getHeight() / 3), juce::Colour(0xFFF2EEE2u)) << name;
    }
}

TEST_F(SnapshotTool, RefusesUnknownEditorOptions)
{
    const auto out = file("e.png").getFullPathName();
    EXPECT_EQ(run({ "--view", "wide", "-o", out }).exitCode, 2);
    EXPECT_EQ(run({ "--view", "compact", "--channels", "3", "-o", out }).exitCode, 2);
    EXPECT_EQ(run({ "--view", "compact", "--language", "fr", "-o", out }).exitCode, 2);
    EXPECT_EQ(run({ "--view", "compact", "--hover", "act:nothing", "-o", out }).exitCode, 2);
    // Gallery and editor options exclude each other in either order, even when their values are
    // valid by themselves.
    EXPECT_EQ(run({ "--gallery", "--view", "detail", "-o", out }).exitCode, 2);
    EXPECT_EQ(run({ "--channels", "2", "--gallery", "-o", out }).exitCode, 2);
    // The six runs share one output path, so this single check covers them together.
    EXPECT_FALSE(file("e.png").exists());
}

TEST_F(SnapshotTool, RefusesAMissingViewOrAnUnwritableFile)
{
    // These three lack a picture to draw, lack an output file, and ask for a scale of zero.
    EXPECT_EQ(run({ "-o", file("none.png").getFullPathName() }).exitCode, 2);
    EXPECT_EQ(run({ "--gallery" }).exitCode, 2);
    EXPECT_EQ(run({ "--gallery", "-o", file("x.png").getFullPathName(), "--scale", "0" }).exitCode, 2);
    EXPECT_FALSE(file("none.png").exists());

    // The arguments are valid, so the failure comes at writing and gives 1, not 2. The tool must
    // not create the missing parent folder.
    const auto blocked = file("missing-folder").getChildFile("g.png");
    const auto result = run({ "--gallery", "-o", blocked.getFullPathName() });
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_FALSE(blocked.exists());
}

} // namespace
} // namespace keldra::test
