// keldra-lv2-bundle FOLDER BINARY: writes the LV2 bundle's description into
// FOLDER, for the module BINARY that sits there. Run by the build.
#include "lv2/BundleDescription.h"

#include <fstream>
#include <iostream>

namespace keldra::lv2bundle
{
namespace
{
bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes the buffer, so a full disk may show only here. A failed open or write also
    // leaves the stream failed, so the one test after the close covers all three steps.
    file.close();
    if (! file)
        std::cerr << "keldra-lv2-bundle: cannot write " << path << "\n";
    return static_cast<bool>(file);
}
} // namespace
} // namespace keldra::lv2bundle

int main(int argc, char** argv)
{
    using namespace keldra::lv2;
    using keldra::lv2bundle::writeFile;
    if (argc != 3)
    {
        std::cerr << "usage: keldra-lv2-bundle FOLDER BINARY\n";
        return 2;
    }

    const BundleFacts facts { KELDRA_LV2URI,          KELDRA_PRODUCT_NAME, KELDRA_COMPANY_NAME,
                              KELDRA_COMPANY_WEBSITE, argv[2],             KELDRA_VERSION };
    const std::string folder = std::string(argv[1]) + "/";
    // The && chain stops at the first file that cannot be written: if the second fails, the first
    // stays in the folder and the last two are never tried. The exit status is then 1, apart from
    // the 2 for wrong arguments, so the build step fails.
    const bool written = writeFile(folder + "manifest.ttl", manifestTurtle(facts))
                         && writeFile(folder + pluginFile, pluginTurtle(facts))
                         && writeFile(folder + presetsFile, presetsTurtle(facts))
                         && writeFile(folder + editorFile, editorTurtle(facts));
    return written ? 0 : 1;
}
