#pragma once

// Zip archive bytes of stored (uncompressed) or deflated entries, laid out as the packer's zip tool writes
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

/// The raw deflate stream of bytes (what a zip entry of method 8 holds).
inline std::string deflated(const std::string& bytes)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

/// Zip archive bytes of the files, stored as they are or (compress) deflated as the packer's
/// archiver writes them.
inline std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& files, bool compress)
{
    std::string out, central;
    for (const auto& f : files) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(f.second.data()), static_cast<uInt>(f.second.size())));
        const std::string body = compress ? deflated(f.second) : f.second;
        const unsigned method = compress ? 8 : 0;
        const auto size = static_cast<std::uint32_t>(f.second.size());
        const auto packed = static_cast<std::uint32_t>(body.size());
        const auto offset = static_cast<std::uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20); put16(out, 0); put16(out, method); put16(out, 0); put16(out, 0x21);
        put32(out, crc); put32(out, packed); put32(out, size);
        put16(out, static_cast<unsigned>(f.first.size())); put16(out, 0);
        out += f.first;
        out += body;
        put32(central, 0x02014b50);
        put16(central, 20); put16(central, 20); put16(central, 0); put16(central, method); put16(central, 0);
        put16(central, 0x21);
        put32(central, crc); put32(central, packed); put32(central, size);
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

inline std::string storedZip(const std::vector<std::pair<std::string, std::string>>& files)
{
    return zipArchive(files, false);
}

} // namespace mxtest
