// tools/render-across-machines.sh: a batch spread by GNU parallel over
// --sshlogin, here with this machine as the only login (":"), gives every
// file the master and the report that a batch on this machine gives it.

#include "tools/render/RenderProgrammes.h"
#include "tools/render/RenderToolFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{

class AcrossMachinesTest : public RenderToolTest
{
};

TEST_F(AcrossMachinesTest, EveryFileComesBackAsALocalBatchMakesIt)
{
    writeAudio(at("quiet.wav"), scaledDemo(-10.0));
    writeAudio(at("loud.wav"), scaledDemo(5.0));
    writeAudio(at("dynamic.wav"), dynamicProgramme());
    const std::vector<std::string> files { "quiet.wav", "loud.wav", "dynamic.wav" };
    const std::vector<std::string> options { "--deliver", "streaming", "--set", "limRelease=220" };

    // The local batch first, into the same folder name, so that the reports
    // name the same files.
    fs::create_directory(at("masters"));
    const auto batch = render(joined(joined(files, { "-o", "masters", "--json" }), options));
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    fs::rename(at("masters"), at("batch"));

    const std::string script = std::string(KELDRA_SOURCE_DIR) + "/tools/render-across-machines.sh";
    const auto spread = runProgram("/bin/bash", joined(joined({ script, "-S", ":", "-o", "masters", "-r", "reports", "-R",
                                                                KELDRA_RENDER_EXE },
                                                              files),
                                                       joined({ "--" }, options)));
    ASSERT_EQ(spread.exitCode, 0) << spread.err;

    const auto batchReport = nlohmann::json::parse(batch.out);
    for (size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(files[i]);
        const auto local = readAudio(at("batch/" + files[i])), remote = readAudio(at("masters/" + files[i]));
        ASSERT_EQ(local.samples.size(), remote.samples.size());
        EXPECT_EQ(std::memcmp(local.samples.data(), remote.samples.data(), local.samples.size() * sizeof(float)), 0);
        const auto report = nlohmann::json::parse(contents(at("reports/" + fs::path(files[i]).stem().string() + ".json")));
        EXPECT_EQ(report, batchReport["files"][i]);
        EXPECT_EQ(report["delivery"]["passed"], true);
    }
    EXPECT_TRUE(fs::exists(at("reports/joblog")));
}

} // namespace

} // namespace keldra::test
