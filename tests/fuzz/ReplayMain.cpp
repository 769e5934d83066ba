// Replays committed inputs through one reader's fuzz entry point: every file under the folders
// named on the command line, in name order. A crash, a sanitizer report or a hang fails the test.
#include "FuzzTarget.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path root(argv[i]);
        if (fs::is_regular_file(root)) {
            inputs.push_back(root);
            continue;
        }
        if (!fs::is_directory(root)) {
            std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
            return 2;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "the corpus is empty\n");
        return 2;
    }
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replay %s (%zu bytes)\n", p.string().c_str(), bytes.size());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("mx-fuzz-" + std::to_string(static_cast<long>(::getpid()))), ec);
    std::printf("%zu inputs replayed\n", inputs.size());
#if defined(__SANITIZE_ADDRESS__)
    // Leaks are looked for before exit, while the image library's worker threads only sleep: the
    // leak checker's tracer can crash on a thread that ends while it stops them at exit.
    __lsan_do_leak_check();
#endif
    return 0;
}
