#include "support/HostedPlugin.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace keldra::test
{

// `cmake --install` into a fresh prefix, as a user or a package build runs it:
// the bundles land where hosts look under the prefix, the programs in bin,
// and the installed LV2 bundle is a working plug-in, found there by its URI.
TEST(InstallRules, InstallIntoAPrefixPutsBundlesAndProgramsWhereHostsLook)
{
    struct Prefix
    {
        juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getNonexistentChildFile("keldra-prefix", {}, false);
        ~Prefix() { folder.deleteRecursively(); }
    } scoped;
    const auto& prefix = scoped.folder;
    ASSERT_TRUE(prefix.createDirectory());

    juce::ChildProcess install;
    ASSERT_TRUE(install.start(juce::StringArray { KELDRA_CMAKE_COMMAND, "--install", KELDRA_BUILD_DIR, "--prefix",
                                                  prefix.getFullPathName() }));
    const auto output = install.readAllProcessOutput();
    ASSERT_EQ(install.getExitCode(), 0u) << output;

    for (const char* path : { "lib/vst3/Velmora Keldra.vst3/Contents/x86_64-linux/Velmora Keldra.so",
                              "lib/lv2/Velmora Keldra.lv2/manifest.ttl", "lib/lv2/Velmora Keldra.lv2/libVelmora Keldra.so",
                              "bin/keldra-render", "bin/keldra-snapshot", "bin/Velmora Keldra" })
        EXPECT_TRUE(prefix.getChildFile(path).existsAsFile()) << path << "\n" << output;
    for (const char* program : { "bin/keldra-render", "bin/keldra-snapshot", "bin/Velmora Keldra" })
        EXPECT_EQ(::access(prefix.getChildFile(program).getFullPathName().toRawUTF8(), X_OK), 0) << program;

    {
        HostedPlugin plugin;
        ASSERT_EQ(loadHostedPlugin(HostedFormat::lv2, prefix.getChildFile("lib/lv2/Velmora Keldra.lv2"), plugin), "");
        EXPECT_EQ(plugin.instance->getName(), juce::String("Velmora Keldra"));
    }
}

} // namespace keldra::test
