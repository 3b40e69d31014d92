#include "dsp/ParameterTable.h"
#include "support/FloatWav.h"
#include "support/RealMixes.h"
#include "support/ShellCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <unistd.h>

// The built bundles in Ardour, run headless through its Lua interpreter
// (tests/hosts/ardour/keldra-session.lua) with a home, configuration and
// cache of its own, in which the built bundles are the only plug-ins of
// ours it can find: parameters set through Ardour's API come back after the
// session is saved and reopened, and Ardour's export of a real mix is
// keldra-render's rendering of it.
namespace keldra::test
{
namespace
{
namespace fs = std::filesystem;

enum class Format
{
    lv2,
    vst3
};

std::string formatName(Format format) { return format == Format::lv2 ? "LV2" : "VST3"; }

bool runnable(const char* program) { return program[0] != '\0' && ::access(program, X_OK) == 0; }

// <build>/.../Velmora Keldra.vst3, from the module's folder inside it.
fs::path vst3Bundle() { return fs::weakly_canonical(KELDRA_VST3_BUNDLE); }

// Four parameters of linear range (a VST3 host speaks in normalised values,
// which for these are plain arithmetic), of three kinds.
struct Setting
{
    vmkd::ParameterIndex index;
    float value;
};
const std::vector<Setting> settings { { vmkd::pLimCeiling, -0.3f },
                                      { vmkd::pCompLtInt, 40.0f },
                                      { vmkd::pDeqGain, 3.0f },
                                      { vmkd::pLimTruePeak, 2.0f } };

const vmkd::ParameterInfo& infoOf(const Setting& setting) { return vmkd::parameterTable()[setting.index]; }

// The value the host speaks: an LV2 port's own, a VST3 parameter's normalised.
float hostValue(Format format, const Setting& setting)
{
    const auto& p = infoOf(setting);
    return format == Format::lv2 ? setting.value : (setting.value - p.minimum) / (p.maximum - p.minimum);
}

// A home, configuration and plug-in cache of Ardour's own, in a folder that
// goes with the object; LV2_PATH holds the built LV2 bundle alone and the
// VST3 search path the built VST3 bundle.
class PrivateArdour
{
public:
    PrivateArdour()
    {
        std::string pattern = (fs::temp_directory_path() / "keldra-ardour-XXXXXX").string();
        root = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
        for (const auto* folder : { "home/.config", "home/.cache", "home/.vst3", "lv2" })
            fs::create_directories(root / folder);
        fs::create_directory_symlink(KELDRA_LV2_BUNDLE, root / "lv2" / fs::path(KELDRA_LV2_BUNDLE).filename());
        fs::create_directory_symlink(vst3Bundle(), root / "home/.vst3" / vst3Bundle().filename());
    }

    ~PrivateArdour()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::string environment() const
    {
        const auto home = root / "home";
        return "HOME=" + shellQuoted(home.string()) + " XDG_CONFIG_HOME=" + shellQuoted((home / ".config").string())
               + " XDG_CACHE_HOME=" + shellQuoted((home / ".cache").string())
               + " LV2_PATH=" + shellQuoted((root / "lv2").string());
    }

    // Ardour lists a VST3 plug-in only once its own scanner has indexed it.
    CommandResult scanVst3() const
    {
        const auto scanner = fs::path(KELDRA_ARDOUR_VST3_SCANNER);
        return runCommand(environment() + " LD_LIBRARY_PATH=" + shellQuoted(scanner.parent_path().string())
                          + " timeout 120 " + shellQuoted(scanner.string()) + " -f -q "
                          + shellQuoted((root / "home/.vst3" / vst3Bundle().filename()).string()));
    }

    CommandResult session(const std::vector<std::string>& arguments) const
    {
        std::string command =
            environment() + " timeout 300 " + shellQuoted(KELDRA_ARDOUR_LUA) + " " + shellQuoted(KELDRA_SESSION_SCRIPT);
        for (const auto& argument : arguments)
            command += " " + shellQuoted(argument);
        return runCommand(command);
    }

    fs::path sessionFolder() const { return root / "session"; }

    fs::path root;
};

// The values the session script printed, by parameter name.
std::map<std::string, float> reportedValues(const std::string& output)
{
    std::map<std::string, float> values;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string kind, name, value;
        if (std::getline(fields, kind, '\t') && kind == "value" && std::getline(fields, name, '\t')
            && std::getline(fields, value))
            values[name] = std::strtof(value.c_str(), nullptr);
    }
    return values;
}

bool writeFloatWavAt48k(const fs::path& path, const std::vector<std::vector<float>>& channels)
{
    return writeFloatWav(path.string(), channels, 48000.0);
}

double largestDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    double largest = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            largest = std::max(largest, std::abs(static_cast<double>(a[c][i]) - b[c][i]));
    return largest;
}

// Debian's Ardour 7.3 tools now and then die of faults of their own under
// load. The exporter, as often with no plug-in of ours in the session as
// with one, aborts on a heap it has corrupted while it tears the export down
// (glibc's "free(): ..." in ExportGraphBuilder::reset or ~PortExportChannel),
// or its butler and its main thread wait for each other before the export
// starts. The session tool, stopping the recording of the test's region,
// crashes in ARDOUR::DiskWriter::finish_capture on its butler thread. What
// such a tool, run under timeout(1), died of: a signal, or a hang that
// timeout(1) ended; empty when it exited, successfully or not.
constexpr int exporterTimeoutSeconds = 60; // an export here takes a few seconds
constexpr int timedOut = 124;              // timeout(1): it stopped the command

std::string ardourDeath(const CommandResult& result)
{
    if (result.status == timedOut)
        return "hung until timeout(1) stopped it";
    // The shell reports a command a signal ended as 128 + the signal, and so
    // does timeout(1) where it cannot end itself by the same signal.
    if (result.status > 128)
    {
        const int signal = result.status - 128;
        return "died of signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
    }
    return {};
}

class ArdourSession : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        if (! runnable(KELDRA_ARDOUR_LUA) || ! runnable(KELDRA_ARDOUR_EXPORT))
            GTEST_SKIP() << "Ardour is not installed (ardour7-lua, ardour7-export): install ardour "
                            "(tools/install-deps.sh)";
        if (GetParam() == Format::vst3)
        {
            ASSERT_TRUE(runnable(KELDRA_ARDOUR_VST3_SCANNER)) << "Ardour's VST3 scanner is missing";
            const auto scanned = ardour.scanVst3();
            ASSERT_EQ(scanned.status, 0) << scanned.output;
        }
    }

    // The session with the plug-in, the four values set through Ardour's
    // API and `seconds` of silence recorded; what the script printed.
    CommandResult createSession(double seconds)
    {
        std::vector<std::string> arguments { "create", ardour.sessionFolder().string(), "keldra",
                                             formatName(GetParam()),
                                             GetParam() == Format::lv2 ? KELDRA_LV2_URI : "Velmora Keldra",
                                             std::to_string(seconds) };
        for (const auto& setting : settings)
        {
            char value[32];
            std::snprintf(value, sizeof(value), "%.9g", static_cast<double>(hostValue(GetParam(), setting)));
            arguments.push_back(std::string(infoOf(setting).name) + "=" + value);
        }
        return onceMoreIfArdourDied("ardour7-lua", [&] { return ardour.session(arguments); }, [&] {
            std::error_code ignored;
            fs::remove_all(ardour.sessionFolder(), ignored);
        });
    }

    void expectTheSettings(const CommandResult& result)
    {
        const auto values = reportedValues(result.output);
        for (const auto& setting : settings)
        {
            const auto found = values.find(infoOf(setting).name);
            ASSERT_NE(found, values.end()) << infoOf(setting).name << "\n" << result.output;
            EXPECT_NEAR(found->second, hostValue(GetParam(), setting), 1e-6) << infoOf(setting).name;
        }
    }

    // Ardour's export of the session's range into `output`.
    CommandResult exportSession(const fs::path& output)
    {
        const auto command = ardour.environment() + " timeout " + std::to_string(exporterTimeoutSeconds) + " "
                             + shellQuoted(KELDRA_ARDOUR_EXPORT) + " -b float -o " + shellQuoted(output.string())
                             + " " + shellQuoted(ardour.sessionFolder().string()) + " keldra";
        return onceMoreIfArdourDied("ardour7-export", [&] { return runCommand(command); }, [&] {
            std::error_code ignored;
            fs::remove(output, ignored);
        });
    }

    // `run` once more, saying so, when the Ardour tool it runs died of its
    // own (ardourDeath) the first time, after `clear` took away what the dead
    // run left. A second death, or any other failure, is the caller's.
    template <typename Run, typename Clear>
    CommandResult onceMoreIfArdourDied(const std::string& tool, Run run, Clear clear)
    {
        auto result = run();
        if (const auto death = ardourDeath(result); ! death.empty())
        {
            std::cout << tool << " " << death << "; running it once more. It wrote:\n" << result.output << std::endl;
            RecordProperty(tool + "_died_once", death);
            clear();
            result = run();
        }
        return result;
    }

    PrivateArdour ardour;
};
} // namespace

TEST_P(ArdourSession, ParametersSetThroughArdourSurviveSaveAndReopen)
{
    const auto created = createSession(0.0);
    ASSERT_EQ(created.status, 0) << created.output;
    expectTheSettings(created);

    std::vector<std::string> reopen { "reopen", ardour.sessionFolder().string(), "keldra" };
    for (const auto& setting : settings)
        reopen.emplace_back(infoOf(setting).name);
    const auto reopened = ardour.session(reopen);
    ASSERT_EQ(reopened.status, 0) << reopened.output;
    expectTheSettings(reopened);
}

// Ardour's export of the session, with the plug-in's latency compensated by
// Ardour, is keldra-render's rendering of the same file with the same
// settings. The track's region is what Ardour recorded, its files replaced
// by a real mix between half a second of silence on either side: Ardour's
// transport declick and the region's fades then touch silence only. Ardour
// runs the plug-in on silence for a time of its choosing before the export.
TEST_P(ArdourSession, ExportIsKeldraRendersRenderingOfTheMix)
{
    KELDRA_REQUIRE_REAL_MIXES();
    const auto created = createSession(3.0);
    ASSERT_EQ(created.status, 0) << created.output;

    // Ardour keeps a session's own sources under the session folder's name.
    const auto audioFiles = ardour.sessionFolder() / "interchange" / ardour.sessionFolder().filename() / "audiofiles";
    std::vector<fs::path> recorded;
    for (const auto& file : fs::directory_iterator(audioFiles))
        recorded.push_back(file.path());
    std::sort(recorded.begin(), recorded.end()); // "...%L.wav", then "...%R.wav"
    ASSERT_EQ(recorded.size(), 2u) << "Ardour recorded no stereo region";
    const size_t frames = readAudioFile(recorded[0]).front().size();
    constexpr size_t margin = 24000;
    ASSERT_GT(frames, 4 * margin);

    const double mixSeconds = static_cast<double>(frames - 2 * margin) / 48000.0;
    const auto mix = loadRealMix(realMixPaths().front(), 60.0, mixSeconds, 48000.0);
    ASSERT_EQ(mix.channels.size(), 2u);
    std::vector<std::vector<float>> programme(2, std::vector<float>(frames, 0.0f));
    for (size_t c = 0; c < 2; ++c)
        std::copy(mix.channels[c].begin(), mix.channels[c].begin() + static_cast<std::ptrdiff_t>(frames - 2 * margin),
                  programme[c].begin() + static_cast<std::ptrdiff_t>(margin));
    for (size_t c = 0; c < 2; ++c)
        ASSERT_TRUE(writeFloatWavAt48k(recorded[c], { programme[c] }));
    fs::remove_all(ardour.sessionFolder() / "peaks");
    const auto input = ardour.root / "programme.wav";
    ASSERT_TRUE(writeFloatWavAt48k(input, programme));

    const auto exported = ardour.root / "export.wav";
    const auto exporting = exportSession(exported);
    ASSERT_EQ(exporting.status, 0) << ardourDeath(exporting) << "\n" << exporting.output;

    const auto renderWith = [&](const std::vector<Setting>& values, const std::string& name) {
        std::string render = shellQuoted(KELDRA_RENDER_EXE) + " " + shellQuoted(input.string()) + " -o "
                             + shellQuoted((ardour.root / name).string());
        for (const auto& setting : values)
        {
            char value[32];
            std::snprintf(value, sizeof(value), "%.9g", static_cast<double>(setting.value));
            render += std::string(" --set ") + infoOf(setting).id + "=" + value;
        }
        const auto rendering = runCommand(render);
        EXPECT_EQ(rendering.status, 0) << rendering.output;
        return readAudioFile(ardour.root / name);
    };
    const auto fromRenderer = renderWith(settings, "render.wav");
    const auto withDefaults = renderWith({}, "defaults.wav");

    const auto fromArdour = readAudioFile(exported);
    ASSERT_EQ(fromArdour.size(), 2u);
    ASSERT_EQ(fromRenderer.size(), 2u);
    ASSERT_EQ(fromArdour.front().size(), frames);
    ASSERT_EQ(fromRenderer.front().size(), frames);

    const double difference = largestDifference(fromArdour, fromRenderer);
    char measured[32];
    std::snprintf(measured, sizeof(measured), "%.3g", difference);
    RecordProperty("largest_difference", measured);
    EXPECT_LE(difference, 1e-6);
    // The comparison tells the settings apart: without them the plug-in
    // sounds otherwise.
    EXPECT_GT(largestDifference(withDefaults, fromRenderer), 1e-3);
}

// An Ardour tool's own deaths as the shell and timeout(1) report them, told
// apart from a run that failed: only those are run once more.
TEST(ArdourToolDeath, IsADeathBySignalOrAHangNeverAFailedRun)
{
    struct Case
    {
        const char* command; // run as the tools are, under timeout(1)
        const char* death;   // in what ardourDeath says; empty: no death
    };
    const Case cases[] = {
        { "sh -c 'ulimit -c 0; kill -ABRT $$'", "signal 6" }, // glibc on a corrupted heap
        { "sh -c 'ulimit -c 0; kill -SEGV $$'", "signal 11" },
        { "sh -c 'kill -KILL $$'", "signal 9" },
        { "sleep 10", "hung" },
        { "sh -c 'exit 1'", "" }, // a failure the tool reports
        { "sh -c 'exit 0'", "" },
    };
    for (const auto& c : cases)
    {
        const auto death = ardourDeath(runCommand(std::string("timeout 1 ") + c.command));
        if (c.death[0] == '\0')
            EXPECT_EQ(death, "") << c.command;
        else
            EXPECT_NE(death.find(c.death), std::string::npos) << c.command << ": " << death;
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltBundles, ArdourSession, ::testing::Values(Format::lv2, Format::vst3),
                         [](const ::testing::TestParamInfo<Format>& param) { return formatName(param.param); });

} // namespace keldra::test
