// The pack's last step over an out/ folder made from the input: 7-Zip zips it and the pack keeps
// the bundle only when the preview's reader takes it. Every input ends one way: the pack says
// written, and the zip, the bundle and its Android copy hold the same bytes, which the preview's
// own library loads; or the pack gives a reason and none of the three is left. Never both, never
// a crash.
//
// Input: up to 16 files, each a name byte (an index into kNames; odd flags put the file in sub/),
// a flags byte, a 16-bit little-endian length and that many bytes of content.
#include "FuzzTarget.h"

#include "core/MainDataHolder.h"
#include "pack/PackController.h"
#include "pack/PackSteps.h"
#include "platform/tavo/tavo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* const kNames[] = {"2d_desc.json", "2d_bigtex_desc.json", "2d_bigtex_0.png", "2d_bigtex_0.webp",
                              "meshes.json",  "avatar.json",         "avatar.bin",      "binding.json",
                              "wave.json",    "wave_dq.bin",         "armesh.json",     "face.bin",
                              "mvc.bin",      "face.png",            "2d_script.js",    "extra.glsl",
                              "notes.txt",    "expression.json",     "hat.json",        "hat.bin"};
constexpr std::size_t kMaxFiles = 16;

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void broken(const char* what, const QString& reason)
{
    std::fprintf(stderr, "pack and preview disagree: %s (%s)\n", what, reason.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path root = mxfuzz::scratchFile("pack");
    const fs::path project = root / "Projects" / "demo";
    std::error_code ec;
    fs::remove_all(project, ec);
    fs::create_directories(project / "out", ec);
    for (std::size_t at = 0, files = 0; at + 4 <= size && files < kMaxFiles; ++files) {
        const char* name = kNames[data[at] % (sizeof kNames / sizeof *kNames)];
        const bool nested = data[at + 1] & 1;
        std::size_t length = std::size_t(data[at + 2]) | std::size_t(data[at + 3]) << 8;
        at += 4;
        length = std::min(length, size - at);
        mxfuzz::writeFile((project / "out" / (nested ? "sub" : "") / name).string(), data + at, length);
        at += length;
    }

    auto holder = MainDataHolder::getInstance();
    holder->m_rootPath = root.string();
    PackContext context;
    context.root = root.string();
    context.dataFolder = (root / "data").string();
    context.projectName = context.packName = "demo";
    context.projectFolder = project.string();
    context.outFolder = (project / "out").string() + "/";
    PackController::clearProblems();
    const PackResult result = mxpack::packBundle(context);

    const fs::path zip = project / "zip" / "demo.zip", bundle = project / "build/iOS/demo_debug.bundle",
                   android = project / "build/Android/demo_debug.mp3";
    if (!result.ok) {
        if (result.error.isEmpty())
            broken("refused without a reason", result.error);
        if (fs::exists(zip) || fs::exists(bundle) || fs::exists(android))
            broken("refused but a bundle was left", result.error);
        return 0;
    }
    const std::string bytes = readAll(bundle);
    if (bytes.empty() || readAll(zip) != bytes || readAll(android) != bytes)
        broken("written but the bundle files differ", result.error);
    const int item = mxCreateItemFromPackage(bytes.data(), static_cast<int>(bytes.size()));
    if (!item) {
        char why[512] = {};
        mxTakeMessage(why, sizeof why);
        broken("written but the preview refuses it", QString::fromUtf8(why));
    }
    mxDestroyItem(item);
    char message[512];
    while (mxTakeMessage(message, sizeof message) > 0) {
    }
    return 0;
}
