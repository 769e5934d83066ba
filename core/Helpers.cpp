/*
 * Provides the editor's path, file, text and number helpers. Every call that reaches the
 * filesystem maps '\' to '/' through toSlashPath first. The four text converters share decodeUtf8
 * and encodeUtf8, and differ only in how they fail: the "ansi" pair logs, returns an empty string
 * and cuts at the first NUL, while the UTF-8 pair throws std::range_error. floatToString and
 * doubleToString share fixedSix, so both print six decimals with a '.' in any locale. No function
 * keeps state between calls.
 */
#include "core/Helpers.h"

#include "core/Log.h"
#include "core/SafeWrite.h"
#include "platform/os/Reason.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Deleter for FilePtr, so readFileBytes closes its file on every early return; a null FILE* is
// ignored.
struct FileCloser
{
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool decodeUtf8(const std::string& text, std::wstring& out)
{
    out.clear();
    // Each code point takes at least one byte, so text.size() is an upper bound on the wide
    // length.
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<wchar_t>(c));
            ++i;
            continue;
        }
        // The lead byte sets how many continuation bytes follow and which payload bits it holds.
        // For example, "\xC3\xA9" gives extra 1 and cp 3, then (3 << 6) | 0x29 = 0xE9. A stray
        // continuation byte or a byte 0xF8 and up reaches the else branch.
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        // The sequence needs bytes i..i+extra inside the text. With n = 3, i = 2 and extra = 1 the
        // test is 1 <= 1, so a cut-off sequence fails rather than reading past the end.
        if (n - i <= static_cast<std::size_t>(extra))
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The minimum check rejects overlong forms: "\xC0\x80" decodes to 0, which is below 0x80.
        // The other two tests reject values above U+10FFFF and UTF-16 surrogate values.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(static_cast<wchar_t>(cp));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

bool encodeUtf8(const std::wstring& text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    for (wchar_t wc : text) {
        // The value picks the byte count. U+20AC falls in the three-byte branch: 0xE0|2,
        // 0x80|(0x82&0x3F), 0x80|0x2C gives E2 82 AC. The reserve is only a lower bound here.
        const auto cp = static_cast<std::uint32_t>(wc);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Surrogate code units are refused, so the wide text must hold whole code points, not
            // UTF-16 pairs.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                return false;
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp <= 0x10FFFF) {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            return false;
        }
    }
    return true;
}

std::string fixedSix(double value)
{
    // std::to_chars never looks at the locale, so a decimal-comma locale cannot leak into files.
    std::string buf(32, '\0');
    // When the value does not fit, to_chars reports an error and the buffer grows fourfold. 1e300
    // in fixed form needs over 300 characters, so the size goes 32, 128, 512 and the third try
    // succeeds.
    for (;;) {
        const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                       std::chars_format::fixed, 6);
        if (res.ec == std::errc()) {
            buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
            return buf;
        }
        buf.resize(buf.size() * 4);
    }
}

} // namespace

NamedArray::NamedArray(const std::string& name_, int components_)
    : name(name_), components(components_)
{
}

void splitPath(std::string path, std::string& dir, std::string& name, std::string& ext)
{
    // The last '/' wins. A backslash is looked for only when the path has no '/' at all.
    std::size_t sep = path.rfind('/');
    if (sep == std::string::npos)
        sep = path.rfind('\\');
    std::string rest;
    if (sep != std::string::npos) {
        dir = path.substr(0, sep + 1);
        rest = path.substr(sep + 1);
    } else {
        dir.clear();
        rest = path;
    }
    const std::size_t dot = rest.rfind('.');
    if (dot != std::string::npos) {
        name = rest.substr(0, dot);
        ext = rest.substr(dot);
    } else {
        name = rest;
    }
}

std::string joinPath(std::string dir, std::string file)
{
    // The order of the checks matters. A file starting with '.' (such as "../x") comes back
    // unchanged, without dir and without backslash mapping.
    if (file.empty())
        return dir;
    if (file[0] == '.')
        return file;
    if (dir.empty())
        return file;
    if (dir.back() != '/' && dir.back() != '\\')
        dir += '/';
    // Only one leading separator is dropped, so "root" + "/x" gives "root/x".
    if (file[0] == '/' || file[0] == '\\')
        file.erase(0, 1);
    std::string out = dir + file;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string toSlashPath(const std::string& path)
{
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string toBackslashPath(const std::string& path)
{
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

bool fileExists(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    // The error_code overload turns failures such as a denied permission into false instead of an
    // exception.
    return fs::exists(fs::path(toSlashPath(path)), ec);
}

int mkDir(const std::string& path)
{
    const std::string p = toSlashPath(path);
    // Inside a guarded folder the creation goes through mx::makeFoldersSafely. The kind of entry
    // is read first, in a block that limits the root's lifetime, because after the call an
    // existing folder and a new one can no longer be told apart for the 0/1 result.
    const std::string guard = mx::guardedFolderOf(p);
    if (!guard.empty()) {
        // Inside a project a link or a file on the way is refused, never made through.
        const std::string abs = fs::absolute(fs::path(p)).lexically_normal().string();
        bool wasFolder = false;
        {
            const mx::FolderRoot root(guard);
            wasFolder = root.isOpen() && root.kindOf(abs) == mx::EntryKind::Folder;
        }
        std::string why;
        if (!mx::makeFoldersSafely(abs, &why)) {
            mxTrace("mkdir error:%s\n", why.c_str());
            return -1;
        }
        if (wasFolder) {
            mxTrace("dir exist:%s\n", p.c_str());
            return 0;
        }
        mxTrace("mkdir ok\n");
        return 1;
    }
    // Outside a guarded folder, any existing entry at that path counts as "exists" and returns 0,
    // a plain file included.
    if (fileExists(p)) {
        mxTrace("dir exist:%s\n", p.c_str());
        return 0;
    }
    std::error_code ec;
    // create_directory needs the parent folder to exist. An empty path fails before the call.
    if (!p.empty() && fs::create_directory(fs::path(p), ec) && !ec) {
        mxTrace("mkdir ok\n");
        return 1;
    }
    mxTrace("mkdir error:%s\n", p.c_str());
    return -1;
}

namespace vrk {

bool cp(const std::string& src, const std::string& dst)
{
    // The destination is replaced only once the whole source has been read and written.
    std::error_code ec;
    // Folders and missing names are refused here, before mx::copyFileQuickly is reached.
    if (!fs::is_regular_file(fs::path(toSlashPath(src)), ec)) {
        std::fprintf(stderr, "vrk::cp failed can not read src.\n");
        return false;
    }
    std::string error;
    if (!mx::copyFileQuickly(toSlashPath(src), toSlashPath(dst), &error)) {
        std::fprintf(stderr, "vrk::cp failed can not read des.\n%s\n", mx::plainText(error).c_str());
        return false;
    }
    return true;
}

} // namespace vrk

bool readFileBytes(const std::string& path, std::vector<char>& bytes)
{
    const fs::path p(toSlashPath(path));
    std::error_code ec;
    if (!fs::is_regular_file(p, ec))
        return false;
    FilePtr f(std::fopen(p.c_str(), "rb"));
    if (!f)
        return false;
    if (std::fseek(f.get(), 0, SEEK_END) != 0)
        return false;
    // A size of zero or less covers both empty files and an ftell failure (-1).
    const long size = std::ftell(f.get());
    if (size <= 0 || std::fseek(f.get(), 0, SEEK_SET) != 0)
        return false;
    mxTrace("file size:%ld\n", size);
    std::vector<char> data(static_cast<std::size_t>(size));
    // A short read returns false. bytes is swapped in only on full success, so the caller's vector
    // stays untouched on every failure.
    if (std::fread(data.data(), 1, data.size(), f.get()) != data.size()) {
        mxTrace("read error:%s\n", p.c_str());
        return false;
    }
    bytes.swap(data);
    return true;
}

std::wstring ansiToWide(const std::string& text)
{
    std::wstring out;
    if (!decodeUtf8(text, out)) {
        mxTrace("convert error!\n");
        return std::wstring();
    }
    // Decoded text may hold embedded NULs; only the part before the first one is kept. "ab\0c"
    // gives L"ab".
    const std::size_t nul = out.find(L'\0');
    if (nul != std::wstring::npos)
        out.resize(nul);
    return out;
}

std::string wideToAnsi(const std::wstring& text)
{
    std::string out;
    if (!encodeUtf8(text, out)) {
        mxTrace("convert error!\n");
        return std::string();
    }
    const std::size_t nul = out.find('\0');
    if (nul != std::string::npos)
        out.resize(nul);
    return out;
}

std::wstring utf8ToWide(const std::string& text)
{
    std::wstring out;
    if (!decodeUtf8(text, out))
        throw std::range_error("bad conversion");
    return out;
}

std::string wideToUtf8(const std::wstring& text)
{
    std::string out;
    if (!encodeUtf8(text, out))
        throw std::range_error("bad conversion");
    return out;
}

std::string intToString(int value)
{
    return std::to_string(value);
}

std::string floatToString(float value)
{
    return fixedSix(static_cast<double>(value));
}

std::string doubleToString(double value)
{
    return fixedSix(value);
}

std::string vstringFormat(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    // The first vsnprintf only measures the output, on a copy of args, because a va_list is used
    // up once read. n <= 0 covers an empty result and a format error. The buffer gets one extra
    // byte for the terminator, which the resize then drops.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string stringFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = vstringFormat(format, args);
    va_end(args);
    return out;
}

int listFilesRecursive(const std::string& folder, std::vector<std::string>& files)
{
    const fs::path root(toSlashPath(folder));
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(root, ec))
        return -1;
    std::vector<std::string> found;
    // Folders that deny access are skipped. Any other iteration error ends the loop early, and the
    // files found up to then are kept.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_regular_file(typeEc))
            found.push_back(it->path().generic_string());
    }
    // Only the new entries are sorted, then appended. The return is the list's whole length: 2
    // earlier entries plus 3 found give 5.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return static_cast<int>(files.size());
}

std::string jsonEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20)
                out += stringFormat("\\u%04x", c);
            else
                out += ch;
        }
    }
    return out;
}

bool isSafeFileName(const std::string& name)
{
    // Any name that contains "..", even "a..b", is refused.
    if (name.empty() || name == "." || name.find("..") != std::string::npos)
        return false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f)
            return false;
        // The set covers both separators and the characters :*?"<>|, so a name accepted here stays
        // one path component.
        if (std::string("/\\:*?\"<>|").find(ch) != std::string::npos)
            return false;
    }
    return true;
}
