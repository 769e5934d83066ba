#pragma once

// Shared pieces of the OBJ, MTL and OFF readers: whole-file reading, line and token scanning,
// C-locale number parsing, the face-corner parser, the MTL grammar and the grouped OBJ reader.
// ObjMesh (single mesh, polygons kept) and ResourceManager (one triangulated mesh per group)
// both read through these.

#include "core/ProjectReads.h"
#include "platform/os/Cancel.h"

#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class ObjMesh;
struct ObjMaterial;

namespace objio {

// --- Scanning primitives (inline: they run once per number of multi-million-line files) -------

/// The blanks that separate tokens: space, tab, carriage return, line feed, vertical tab, form feed.
inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

/// A float from the start of [b, e) in the C locale, whatever the process locale ("+" and
/// exponents accepted); 0 when the text does not start with a number.
inline float parseFloat(const char *b, const char *e)
{
    if (b < e && *b == '+')
        ++b;
    float v = 0.0f;
    const auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() ? v : 0.0f;
}

/// An int from the start of [b, e) like atoi, clamped to the int range; 0 without digits.
inline int parseInt(const char *b, const char *e)
{
    bool neg = false;
    if (b < e && (*b == '+' || *b == '-')) {
        neg = *b == '-';
        ++b;
    }
    long long v = 0;
    while (b < e && *b >= '0' && *b <= '9') {
        if (v < INT_MAX)
            v = v * 10 + (*b - '0');
        ++b;
    }
    if (v > INT_MAX)
        v = INT_MAX;
    return static_cast<int>(neg ? -v : v);
}

/// Lines of a text buffer: ends at "\n", a "\r" before it is dropped; counts lines from 1.
class LineReader
{
public:
    LineReader(const char *data, std::size_t size) : m_p(data), m_end(data + size) {}
    bool next(std::string_view &line)
    {
        if (m_p >= m_end)
            return false;
        const char *nl = static_cast<const char *>(std::memchr(m_p, '\n', m_end - m_p));
        const char *e = nl ? nl : m_end;
        const char *b = m_p;
        m_p = nl ? nl + 1 : m_end;
        if (e > b && e[-1] == '\r')
            --e;
        line = std::string_view(b, static_cast<std::size_t>(e - b));
        ++m_line;
        return true;
    }
    int lineNumber() const { return m_line; }

private:
    const char *m_p;
    const char *m_end;
    int m_line = 0;
};

/// Lines of a file read in pieces through one reused buffer (no copy of the whole file is
/// kept); the same interface as LineReader. A line view stays valid until the next call.
class FileLineReader
{
public:
    /// Reads from f, which stays owned by the caller.
    explicit FileLineReader(std::FILE *f);
    bool next(std::string_view &line);
    int lineNumber() const { return m_line; }
    /// True when a read error happened (the lines before it were delivered).
    bool failed() const { return m_failed; }

private:
    bool fill();

    std::FILE *m_file;
    std::string m_buf;
    std::size_t m_pos = 0;
    std::size_t m_len = 0;
    bool m_eof = false;
    bool m_failed = false;
    int m_line = 0;
};

/// Tokens of one line, split at blanks.
class Tokens
{
public:
    explicit Tokens(std::string_view line) : m_p(line.data()), m_end(line.data() + line.size()) {}
    /// The next token; empty at the end of the line.
    std::string_view next()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
        const char *b = m_p;
        while (m_p < m_end && !isSpace(*m_p))
            ++m_p;
        return std::string_view(b, static_cast<std::size_t>(m_p - b));
    }
    /// The next token as a float; 0 and *missing = true when the line has no more tokens.
    float nextFloat(bool &missing)
    {
        const std::string_view t = next();
        if (t.empty()) {
            missing = true;
            return 0.0f;
        }
        return parseFloat(t.data(), t.data() + t.size());
    }
    /// The rest of the line after the one separator that follows the previous token.
    std::string_view restAfterSeparator() const
    {
        const char *b = m_p < m_end ? m_p + 1 : m_end;
        return std::string_view(b, static_cast<std::size_t>(m_end - b));
    }
    /// The rest of the line, unchanged.
    std::string_view rest() const { return std::string_view(m_p, static_cast<std::size_t>(m_end - m_p)); }

private:
    const char *m_p;
    const char *m_end;
};

/// s without trailing blanks (and leading ones when both is set).
inline std::string_view trimmed(std::string_view s, bool both = false)
{
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    while (both && !s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    return s;
}

/// How many lines of each list-filling kind a file holds, for reserving the lists before reading.
struct ObjLineCounts
{
    std::size_t v = 0, vn = 0, vt = 0, f = 0;
};

/// Counts the "v", "vn", "vt" and "f" lines of a line source (LineReader or FileLineReader).
/// Stops early when the work running on this thread is cancelled (mx::cancelRequested).
template <class Lines>
ObjLineCounts countObjLines(Lines &lines)
{
    ObjLineCounts c;
    std::string_view line;
    std::size_t sinceLook = 0;
    while (lines.next(line)) {
        if (++sinceLook == 65536) {
            sinceLook = 0;
            if (mx::cancelRequested())
                break;
        }
        std::size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (line.size() - i < 2)
            continue;
        const char a = line[i], b = line[i + 1];
        if (a == 'v') {
            if (b == ' ' || b == '\t')
                ++c.v;
            else if (b == 'n')
                ++c.vn;
            else if (b == 't')
                ++c.vt;
        } else if (a == 'f' && (b == ' ' || b == '\t')) {
            ++c.f;
        }
    }
    return c;
}

/// Prints at most a fixed number of per-line complaints of one file, then counts the rest.
class MessageLimiter
{
public:
    static constexpr int kMaxLines = 50;
    /// True when the caller should print this message.
    bool allow() { return ++m_count <= kMaxLines; }
    /// Prints the number of messages left out, if any.
    void finish(const char *file) const;

    // The messages both OBJ readers print, each counted against the limit.
    /// "mtllib" without a file name.
    void mtllibWithoutName(const std::string &path, int line);
    /// A keyword the reader does not know.
    void unknownCommand(std::string_view keyword, int line);
    /// A line that ended before all its numbers.
    void missingNumber(const std::string &path, int line);

private:
    int m_count = 0;
};

// --- Readers ---------------------------------------------------------------------------------

/// Reads a whole regular file of kind through the project's door (mx::readProjectFile) into
/// out, under the cap of that kind whatever the file's name. False (out emptied) when it cannot
/// be read completely; why (when given) then says why.
bool readWholeFile(const std::string &path, std::string &out, mx::ReadKind kind, std::string *why = nullptr);

/// One face corner as written: the three numbers of "v/t/n" (0 where a number is absent or
/// empty; OBJ numbers are 1-based, negative ones count back from the end of the list).
struct ObjCorner
{
    int v = 0;
    int t = 0;
    int n = 0;
};

/// Parses the corner tokens of a face line (the text after the "f" keyword) into corners
/// (cleared first). The forms v, v/t, v//n and v/t/n are accepted. Returns the corner count.
int parseFaceIndices(std::string_view text, std::vector<ObjCorner> &corners);

/// Turns a written OBJ index into a 0-based one against a list that holds `count` entries so
/// far: n > 0 gives n - 1, n < 0 gives count + n; 0, or a negative index reaching before the
/// start, gives -1.
inline int resolveIndex(int written, int count)
{
    if (written > 0)
        return written - 1;
    if (written < 0 && count + static_cast<long long>(written) >= 0)
        return count + written;
    return -1;
}

/// The folder part of path as the readers use it for relative file names: everything up to and
/// including the last '/' or '\' (empty when there is none or it is the first character).
std::string folderOf(const std::string &path);

/// The file name after the last '/' or '\' (the whole path when there is none or when it is the
/// first character).
std::string meshNameOf(const std::string &path);

/// The file a "mtllib" line names, as both readers take it: its first token, relative to the
/// OBJ file's folder, '/' separators.
std::string materialLibraryPath(const std::string &objPath, std::string_view file);

/// The file name of a "map_Ka" or "map_Kd" line, as the MTL grammar takes it: the rest of the
/// line after the keyword up to a tab, without surrounding blanks (file names may hold blanks);
/// empty when there is none.
std::string_view textureNameOf(const Tokens &afterKeyword);

/// The material libraries an OBJ text names, each as materialLibraryPath gives it, in order,
/// each once.
std::vector<std::string> materialLibrariesOf(std::string_view objText, const std::string &objPath);

/// The pictures an MTL text names, each with the places the MTL grammar looks for it, in its
/// order: beside the material file, then as written ('/' separators).
std::vector<std::vector<std::string>> texturePlacesOf(std::string_view mtlText, const std::string &mtlPath);

/// The MTL grammar: fills materials (cleared first) from MTL text. mtlPath locates relative
/// texture files and names the file in messages. Textures found are loaded into the texture
/// cache.
void parseMtl(std::string_view text, const std::string &mtlPath,
              std::vector<ObjMaterial> &materials);

/// The material a "usemtl" line names: the last one whose name equals name exactly, else the
/// last one whose name equals it once blanks around both are left out (names written with a
/// blank after them still match); -1 when none does.
int findMaterial(const std::vector<ObjMaterial> &materials, std::string_view name);

/// Reads an MTL file with parseMtl, under the material libraries' cap whatever its name. 1, or 0
/// (with a message) when it cannot be read. unread (when given) gets the file with the reason
/// when something is there that was not read (a missing file is no news of that kind).
int loadMtlFile(const std::string &mtlPath, std::vector<ObjMaterial> &materials,
                std::vector<mx::LeftOutRead> *unread = nullptr);

/// Drops faces whose corners name no vertex of the mesh (with one message naming path) and sets
/// texture-coordinate and normal indices outside their lists to -1. Returns the faces dropped.
int dropInvalidFaces(ObjMesh &mesh, const std::string &path);

/// The grouped OBJ reader over text held in memory: appends one new triangulated mesh per group
/// to meshes (owned by the caller). path locates the material library. False, with nothing
/// appended, when the work running on this thread is cancelled while it reads.
/// The material libraries it names that were not read go to unread (when given), as
/// loadMtlFile says.
bool readGroupedObj(std::string_view text, const std::string &path, bool recomputeNormals,
                    std::vector<ObjMesh *> &meshes, std::vector<mx::LeftOutRead> *unread = nullptr);

/// The grouped OBJ reader over a file. False when the file cannot be read (why, when given, then
/// says why), or when the work running on this thread is cancelled (mx::cancelRequested) while
/// it reads: nothing is appended then. unread as readGroupedObj.
bool readGroupedObjFile(const std::string &path, bool recomputeNormals,
                        std::vector<ObjMesh *> &meshes, std::string *why = nullptr,
                        std::vector<mx::LeftOutRead> *unread = nullptr);

} // namespace objio
