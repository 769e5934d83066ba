/*
 * Gives fuzz targets paths in one folder per process, under the temp directory and named by
 * process id, and writes input bytes to them; the replay driver deletes the folder by that name.
 */
#include "FuzzTarget.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace mxfuzz {

std::string scratchFile(const std::string& name)
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  ("mx-fuzz-" + std::to_string(static_cast<long>(::getpid())));
        std::error_code ec;
        // A failure here is ignored; writeFile creates the parent folders itself before each
        // write.
        std::filesystem::create_directories(p, ec);
        return p;
    }();
    return (folder / name).string();
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace mxfuzz
