#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// Path, text and file helpers shared by every part of the editor.
// Paths travel as UTF-8 std::string. Either separator is accepted; every function that touches the
// filesystem maps '\' to '/' first. None of these functions keeps state.

/// A named float array of per-vertex data ("SKEL0", "WEIGHT0", "weight", ...).
struct NamedArray
{
    NamedArray() = default;
    /// Stores the name and the number of floats per vertex; data stays empty.
    NamedArray(const std::string& name, int components);

    std::string name;
    std::vector<float> data;  ///< the values, vertex after vertex
    int components = 0;       ///< floats per vertex (4 for the bone arrays)
};

/// Splits a path into folder (separator included), base name and extension (dot included).
/// Splits at the last '/', or at the last '\' only when the path holds no '/'. Without a dot in the
/// file part, ext is left as the caller passed it. "a/b\c.d.png" -> "a/", "b\c.d", ".png".
void splitPath(std::string path, std::string& dir, std::string& name, std::string& ext);

/// Joins a folder and a file name with '/'. An empty file returns dir unchanged; a file starting
/// with '.' or an empty dir returns file unchanged. Otherwise one leading separator of file is
/// dropped and every '\' of the result becomes '/'. "root\data" + "x.png" -> "root/data/x.png".
std::string joinPath(std::string dir, std::string file);

/// Returns the path with every '\' replaced by '/' (the form used for every filesystem call).
std::string toSlashPath(const std::string& path);

/// Returns the path with every '/' replaced by '\'; nothing else changes. For files whose format
/// keeps the backslash form; never for a filesystem call.
std::string toBackslashPath(const std::string& path);

/// True when a file or folder of that name exists ('\' is read as '/').
bool fileExists(const std::string& path);

/// Creates one folder (the parent must exist). Returns 0 when it already exists ("dir exist:"
/// line), 1 when created ("mkdir ok"), -1 on failure ("mkdir error:" line).
int mkDir(const std::string& path);

namespace vrk {
/// Byte copy of one file; dst is created or truncated. A copy of a file onto itself is skipped
/// and succeeds with the content untouched. False (with a perror line) when src cannot be read,
/// dst cannot be written, or any read, write or the final close fails.
bool cp(const std::string& src, const std::string& dst);
} // namespace vrk

/// Reads a whole regular file into bytes (resized to the file size). False, with bytes untouched,
/// when the file cannot be opened, is empty, or could not be read completely.
bool readFileBytes(const std::string& path, std::vector<char>& bytes);

/// The local 8-bit code page (UTF-8 here) to wide text. Invalid input prints "convert error!" and
/// returns an empty string. The result stops at the first NUL.
std::wstring ansiToWide(const std::string& text);
/// Wide text to the local 8-bit code page (UTF-8 here). An unrepresentable character (a surrogate
/// or a value above U+10FFFF) prints "convert error!" and returns an empty string.
std::string wideToAnsi(const std::wstring& text);
/// UTF-8 to wide text. Throws std::range_error("bad conversion") on invalid UTF-8.
std::wstring utf8ToWide(const std::string& text);
/// Wide text to UTF-8. Throws std::range_error("bad conversion") on an unrepresentable character.
std::string wideToUtf8(const std::wstring& text);

/// Decimal text ("%d").
std::string intToString(int value);
/// True when name can be used as one file or folder name: not empty, not "." and without "..",
/// separators, control characters or any of :*?"<>| (names come from users and imported files).
bool isSafeFileName(const std::string& name);
/// The text as the inside of a JSON string: '"', '\\' and control characters escaped; other
/// bytes (UTF-8 included) unchanged.
std::string jsonEscape(const std::string& text);
/// Fixed-point text with exactly six decimals and a '.', whatever the current locale.
std::string floatToString(float value);
/// Fixed-point text with exactly six decimals and a '.', whatever the current locale.
std::string doubleToString(double value);

/// printf into a std::string (no fixed buffer).
std::string stringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// vprintf into a std::string; args is left for the caller to va_end.
std::string vstringFormat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

/// Walks folder recursively and appends the path of every regular file to files, sorted by path
/// (so the order is the same on every machine). Returns the list's new length, or -1 (nothing
/// appended) when the folder does not exist.
int listFilesRecursive(const std::string& folder, std::vector<std::string>& files);
