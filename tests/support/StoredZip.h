#pragma once

// Zip archive bytes of stored (uncompressed) entries, laid out as the packer's zip tool writes
// them, written independently of the preview's reader: tests and fuzz targets wrap files into
// bundles with it.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mxtest {

inline void put16(std::string& s, unsigned v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

inline void put32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string storedZip(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string out, central;
    for (const auto& f : files) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(f.second.data()), static_cast<uInt>(f.second.size())));
        const auto size = static_cast<std::uint32_t>(f.second.size());
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20); put16(out, 0); put16(out, 0); put16(out, 0); put16(out, 0x21);
        put32(out, crc); put32(out, size); put32(out, size);
        put16(out, static_cast<unsigned>(f.first.size())); put16(out, 0);
        out += f.first;
        out += f.second;
        put32(central, 0x02014b50);
        put16(central, 20); put16(central, 20); put16(central, 0); put16(central, 0); put16(central, 0);
        put16(central, 0x21);
        put32(central, crc); put32(central, size); put32(central, size);
        put16(central, static_cast<unsigned>(f.first.size()));
        put16(central, 0); put16(central, 0); put16(central, 0); put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += f.first;
    }
    const auto cdOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0); put16(out, 0);
    put16(out, static_cast<unsigned>(files.size())); put16(out, static_cast<unsigned>(files.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cdOffset);
    put16(out, 0);
    return out;
}

} // namespace mxtest
