#pragma once

// What a folder holds, for checking that a folder outside a project stays byte-identical:
// every entry below it with its kind, permission bits and bytes (a link as its target text,
// never followed).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace mxtest {

inline std::string folderSnapshot(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0)
            continue;
        std::ostringstream line;
        line << p.lexically_relative(folder).generic_string() << " mode=" << std::oct << (st.st_mode & 07777)
             << std::dec;
        if (S_ISLNK(st.st_mode)) {
            line << " link->" << fs::read_symlink(p, ec).string();
        } else if (S_ISDIR(st.st_mode)) {
            line << " folder";
        } else {
            std::ifstream in(p, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            line << " bytes=" << bytes.str();
        }
        lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    return all;
}

} // namespace mxtest
