/*
 * Turns the bytes of an FBX file, binary or ASCII, into an FbxElement tree under the caller's
 * root. parse checks the binary header and sends the bytes either to the binary reader, which
 * walks length-prefixed records recursively through readRecord and readProperty, or to the ASCII
 * reader, which pulls tokens from FbxTokenizer and nests elements by braces. Each reader keeps its
 * first failure message in a context; on failure the root's children are cleared. Binary arrays
 * and the children of AnimationCurve records under Objects stay as pointers into the file's bytes,
 * and parseDeferred reads such a stored range of child records with the same record reader.
 */
#include "platform/fbx/FbxParser.h"
#include "platform/os/Reason.h"

#include "platform/fbx/FbxTokenizer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace mxfbx {

namespace {

const char kBinaryMagic[] = "Kaydara FBX Binary  ";   // followed by "\0\x1a\0" and the version
// The magic takes 20 bytes, three more bytes follow, then a 4-byte version at offset 23, 27 bytes
// in all.
const size_t kBinaryHeader = 27;
// Bounds the recursion of both readers, so deeply nested input cannot exhaust the stack.
const int kMaxDepth = 200;
// No FBX array we read comes close; the limit stops a forged length from allocating gigabytes.
const uint64_t kMaxArrayBytes = uint64_t(1) << 30;

// Little-endian reads from a bounded byte range.
class ByteReader
{
public:
    ByteReader(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}
    size_t size() const { return m_size; }
    // Checks pos <= size first, then compares count with size - pos, so pos + count is never
    // computed and cannot overflow.
    bool has(size_t pos, size_t count) const { return pos <= m_size && count <= m_size - pos; }
    template <typename T> T get(size_t pos) const
    {
        T v;
        std::memcpy(&v, m_data + pos, sizeof(T));   // the platform is little-endian, as the file
        return v;
    }
    const unsigned char* at(size_t pos) const { return m_data + pos; }

private:
    const unsigned char* m_data;
    size_t m_size;
};

struct BinaryContext
{
    const ByteReader& in;
    bool wide;   // 64-bit record headers (version 7500 and later)
    std::string error;
};

// Keeps only the first message, so an outer record's failure does not replace the cause found
// deeper. Always returns false, so callers can return its result.
bool fail(BinaryContext& ctx, const std::string& what, size_t pos)
{
    if (ctx.error.empty())
        ctx.error = mx::Reason(mx::reasons::FbxAtByte).argCarried(what).arg(pos);
    return false;
}

// An array property is three uint32 fields (entry count, encoding, stored byte length) followed by
// the stored bytes; entry is the size of one decoded entry. E.g. 1000 entries of 'd' give bytes =
// 8000, which raw storage must match exactly.
bool storeArray(BinaryContext& ctx, size_t& pos, FbxValue& value, char type, size_t entry)
{
    if (!ctx.in.has(pos, 12))
        return fail(ctx, mx::Reason(mx::reasons::FbxTruncArrayHeader), pos);
    const uint32_t count = ctx.in.get<uint32_t>(pos);
    const uint32_t encoding = ctx.in.get<uint32_t>(pos + 4);
    const uint32_t stored = ctx.in.get<uint32_t>(pos + 8);
    pos += 12;
    if (!ctx.in.has(pos, stored))
        return fail(ctx, mx::Reason(mx::reasons::FbxTruncArrayData), pos);
    // The product is taken in 64 bits: a count of at most 2^32 - 1 times 8 cannot overflow.
    const uint64_t bytes = uint64_t(count) * entry;
    if (bytes > kMaxArrayBytes)
        return fail(ctx, mx::Reason(mx::reasons::FbxArrayTooLarge), pos);
    if (encoding == 0 && stored != bytes)
        return fail(ctx, mx::Reason(mx::reasons::FbxArrayLength), pos);
    // zlib never expands data more than about 1032 times; a larger claim is forged.
    if (encoding == 1 && bytes > uint64_t(stored) * 1100 + 64)
        return fail(ctx, mx::Reason(mx::reasons::FbxArrayCompressed), pos);
    // Only 0 (raw) and 1 (zlib) are accepted.
    if (encoding > 1)
        return fail(ctx, mx::Reason(mx::reasons::FbxArrayEncoding), pos);
    // Decoded on first use: most arrays of a file (animation keys, extra layers) are never read.
    value.setStored(type, count, encoding, ctx.in.at(pos), stored);
    // stored is the size in the file, so pos skips the array's bytes whatever their encoding.
    pos += stored;
    return true;
}

// A property is a one-byte type code followed by its payload. need reports whether n bytes remain
// at the current pos, storing a truncation error when they do not.
bool readProperty(BinaryContext& ctx, size_t& pos, FbxValue& v)
{
    if (!ctx.in.has(pos, 1))
        return fail(ctx, mx::Reason(mx::reasons::FbxTruncProperty), pos);
    const char type = char(*ctx.in.at(pos));
    ++pos;
    auto need = [&](size_t n) { return ctx.in.has(pos, n) || fail(ctx, mx::Reason(mx::reasons::FbxTruncProperty), pos); };
    switch (type) {
    // 'C' is read as an unsigned byte, and 'F' is widened from float to double.
    case 'Y': if (!need(2)) return false; v.kind = FbxValue::Kind::Integer; v.i = ctx.in.get<int16_t>(pos); pos += 2; return true;
    case 'C': if (!need(1)) return false; v.kind = FbxValue::Kind::Integer; v.i = *ctx.in.at(pos); pos += 1; return true;
    case 'I': if (!need(4)) return false; v.kind = FbxValue::Kind::Integer; v.i = ctx.in.get<int32_t>(pos); pos += 4; return true;
    case 'L': if (!need(8)) return false; v.kind = FbxValue::Kind::Integer; v.i = ctx.in.get<int64_t>(pos); pos += 8; return true;
    case 'F': if (!need(4)) return false; v.kind = FbxValue::Kind::Real; v.d = ctx.in.get<float>(pos); pos += 4; return true;
    case 'D': if (!need(8)) return false; v.kind = FbxValue::Kind::Real; v.d = ctx.in.get<double>(pos); pos += 8; return true;
    // 'S' and 'R' both carry a uint32 length followed by that many bytes, kept as a String; bytes
    // of value zero are kept too, since the string's length is set explicitly.
    case 'S':
    case 'R': {
        if (!need(4)) return false;
        const uint32_t len = ctx.in.get<uint32_t>(pos);
        pos += 4;
        if (!need(len)) return false;
        v.kind = FbxValue::Kind::String;
        v.s.assign(reinterpret_cast<const char*>(ctx.in.at(pos)), len);
        pos += len;
        return true;
    }
    case 'f': return storeArray(ctx, pos, v, type, 4);
    case 'd': return storeArray(ctx, pos, v, type, 8);
    case 'i': return storeArray(ctx, pos, v, type, 4);
    case 'l': return storeArray(ctx, pos, v, type, 8);
    case 'b':
    case 'c': return storeArray(ctx, pos, v, type, 1);
    // An unknown code is reported as its character when it is printable, at the position of the
    // type byte (pos - 1).
    default: return fail(ctx, mx::Reason(mx::reasons::FbxPropertyType).arg(type >= 32 && type < 127 ? std::string(1, type) : "?"), pos - 1);
    }
}

// Reads one record at pos. `done` is set for the null record that closes a list.
bool readRecord(BinaryContext& ctx, size_t& pos, FbxElement& parent, bool& done, int depth)
{
    done = false;
    if (depth > kMaxDepth)
        return fail(ctx, mx::Reason(mx::reasons::FbxTooDeep), pos);
    FbxRecordHeader header;
    if (!FbxParser::readRecordHeader(ctx.in.at(0), ctx.in.size(), pos, ctx.wide, header))
        return fail(ctx, mx::Reason(mx::reasons::FbxTruncRecord), pos);
    const uint64_t endOffset = header.end, numProps = header.props, propLen = header.propLen;
    const uint8_t nameLen = header.nameLen;
    const size_t headerLen = header.size;
    // A header whose fields are all zero is the null record that closes a child list; pos still
    // moves past its header.
    if (endOffset == 0 && numProps == 0 && propLen == 0 && nameLen == 0) {
        pos += headerLen;
        done = true;
        return true;
    }
    const size_t start = pos;
    pos += headerLen;
    // The end must lie past the record's own header and name and inside the file; only then is
    // the room left for the properties (endOffset - pos) a meaningful number.
    if (endOffset > ctx.in.size() || endOffset < uint64_t(pos) + nameLen)
        return fail(ctx, mx::Reason(mx::reasons::FbxBadEnd), start);
    auto element = std::make_unique<FbxElement>();
    element->name.assign(reinterpret_cast<const char*>(ctx.in.at(pos)), nameLen);
    pos += nameLen;
    const size_t propsStart = pos;
    // The property bytes must fit between the end of the name and the record's end.
    if (propLen > endOffset - pos)
        return fail(ctx, mx::Reason(mx::reasons::FbxBadListLength), pos);
    // Every property takes at least two bytes (type code and value).
    if (numProps > propLen / 2)
        return fail(ctx, mx::Reason(mx::reasons::FbxBadPropertyCount), pos);
    // Grown as properties are read, so a count the bytes cannot back allocates nothing.
    element->values.reserve(size_t(std::min<uint64_t>(numProps, 64)));
    // Properties are read in order; the first failure stops the record, with its error already
    // stored in ctx.
    for (uint64_t k = 0; k < numProps; ++k) {
        element->values.emplace_back();
        if (!readProperty(ctx, pos, element->values.back()))
            return false;
    }
    // The properties must take exactly propLen bytes; e.g. an 'I' (1 + 4 bytes) followed by a 'D'
    // (1 + 8 bytes) ends 14 bytes on, so a propLen of 13 fails here.
    if (pos != propsStart + propLen)
        return fail(ctx, mx::Reason(mx::reasons::FbxListMismatch), propsStart);
    // Animation curves are most of a file's records and only a few are ever read: their keys stay
    // unread until asked for.
    if (pos < endOffset && depth == 1 && parent.name == "Objects" && element->name == "AnimationCurve") {
        // Only the byte range and depth of the children are kept; pos jumps to the record's end
        // without reading them.
        element->deferChildren(ctx.in.at(0), ctx.in.size(), pos, size_t(endOffset), ctx.wide, depth + 1);
        pos = size_t(endOffset);
        parent.mutableChildren().push_back(std::move(element));
        return true;
    }
    // Child records follow the properties until the end offset or a null record.
    while (pos < endOffset) {
        bool childDone = false;
        if (!readRecord(ctx, pos, *element, childDone, depth + 1))
            return false;
        if (childDone)
            break;
    }
    // A child that ran past its parent's end is an error; otherwise pos moves to endOffset,
    // skipping any bytes left between the last child and the end.
    if (pos > endOffset)
        return fail(ctx, mx::Reason(mx::reasons::FbxRecordOverrun), start);
    pos = size_t(endOffset);
    parent.mutableChildren().push_back(std::move(element));
    return true;
}

enum class Number { Ok, NotANumber, OutOfRange };

// An integer literal becomes an Integer; one too large for int64 is refused rather than widened
// to a real, because indices and ids are read back as integers.
Number parseNumber(const std::string& text, FbxValue& v)
{
    const char* b = text.data();
    const char* e = b + text.size();
    int64_t i = 0;
    // The integer parse must consume the whole text; a literal such as "1.5" or "1e3" stops it
    // early and falls through to the double parse.
    auto ri = std::from_chars(b, e, i);
    if (ri.ptr == e && ri.ec == std::errc::result_out_of_range)
        return Number::OutOfRange;
    if (ri.ec == std::errc() && ri.ptr == e) {
        v.kind = FbxValue::Kind::Integer;
        v.i = i;
        return Number::Ok;
    }
    double d = 0;
    auto rd = std::from_chars(b, e, d);
    if (rd.ptr == e && rd.ec == std::errc::result_out_of_range)
        return Number::OutOfRange;
    if (rd.ec == std::errc() && rd.ptr == e) {
        v.kind = FbxValue::Kind::Real;
        v.d = d;
        return Number::Ok;
    }
    return Number::NotANumber;
}

struct AsciiContext
{
    FbxTokenizer& in;
    std::string error;
};

// Like fail, keeps only the first message, tagged with the tokenizer's current line.
bool asciiFail(AsciiContext& ctx, const std::string& what)
{
    if (ctx.error.empty())
        ctx.error = mx::Reason(mx::reasons::FbxAtLine).argCarried(what).arg(ctx.in.line());
    return false;
}

bool outOfRange(AsciiContext& ctx, const std::string& element, const std::string& text)
{
    // The offending text is cut to 40 characters, which keeps the message short.
    return asciiFail(ctx, mx::Reason(mx::reasons::FbxNumberRange).arg(text.substr(0, 40)).arg(element));
}

// Reads "{ a: v, v, ... }" after an array marker. The numbers go straight into the array: integers
// while every entry is one, reals from the first real on.
bool readAsciiArray(AsciiContext& ctx, const std::string& element, FbxValue& value)
{
    FbxTokenizer& in = ctx.in;
    if (in.current().type != FbxToken::Type::OpenBrace)
        return asciiFail(ctx, mx::Reason(mx::reasons::FbxArrayNoBrace));
    in.next();
    if (in.current().type == FbxToken::Type::Key)
        in.next();   // "a:"
    IntArray ints;
    RealArray reals;
    bool real = false;
    for (; !in.atEnd() && in.current().type != FbxToken::Type::CloseBrace; in.next()) {
        const FbxToken& tok = in.current();
        if (tok.type == FbxToken::Type::Comma)
            continue;
        FbxValue v;
        const Number n = tok.type == FbxToken::Type::Data ? parseNumber(tok.text, v) : Number::NotANumber;
        if (n == Number::OutOfRange)
            return outOfRange(ctx, element, tok.text);
        if (n != Number::Ok)
            return asciiFail(ctx, mx::Reason(mx::reasons::FbxBadEntry).arg(tok.text.substr(0, 40)).arg(element));
        // On the first real entry the integers read so far are copied into reals and the integer
        // buffer is freed by the swap; e.g. "1, 2, 3.5" ends as reals {1, 2, 3.5}.
        if (!real && v.kind == FbxValue::Kind::Real) {
            real = true;
            reals.assign(ints.begin(), ints.end());
            IntArray().swap(ints);
        }
        if (real)
            reals.push_back(v.asReal());
        else
            ints.push_back(v.i);
    }
    // The input ended before the closing brace.
    if (in.atEnd())
        return asciiFail(ctx, mx::Reason(mx::reasons::FbxUnterminatedArray));
    // Steps past the closing brace.
    in.next();
    if (real)
        value.setReals(std::move(reals));
    else
        value.setInts(std::move(ints));
    return true;
}

// Reads sibling elements until a closing brace or the end of input: each is a key, then values
// separated by commas, then an optional braced block read recursively. A closing brace is left for
// the caller to step past.
bool readAsciiElements(AsciiContext& ctx, FbxElement& parent, int depth)
{
    if (depth > kMaxDepth)
        return asciiFail(ctx, mx::Reason(mx::reasons::FbxTooDeep));
    FbxTokenizer& in = ctx.in;
    while (!in.atEnd()) {
        const FbxToken& tok = in.current();
        if (tok.type == FbxToken::Type::CloseBrace)
            return true;
        if (tok.type != FbxToken::Type::Key)
            return asciiFail(ctx, mx::Reason(mx::reasons::FbxUnexpected).arg(tok.text));
        auto element = std::make_unique<FbxElement>();
        element->name = tok.text;
        in.next();
        while (!in.atEnd()) {
            const FbxToken& v = in.current();
            if (v.type == FbxToken::Type::Comma) {
                in.next();
                continue;
            }
            if (v.type == FbxToken::Type::String) {
                FbxValue value;
                value.kind = FbxValue::Kind::String;
                value.s = v.text;
                element->values.push_back(std::move(value));
                in.next();
                continue;
            }
            if (v.type == FbxToken::Type::Data) {
                FbxValue value;
                // A data token starting with '*' and longer than one character marks an array; the
                // count after '*' is not used, and the entries are read up to the closing brace.
                if (v.text.size() > 1 && v.text[0] == '*') {
                    in.next();
                    if (!readAsciiArray(ctx, element->name, value))
                        return false;
                } else {
                    const Number n = parseNumber(v.text, value);
                    if (n == Number::OutOfRange)
                        return outOfRange(ctx, element->name, v.text);
                    if (n == Number::NotANumber) {
                        value.kind = FbxValue::Kind::String;   // bare words such as T, Y, W
                        value.s = v.text;
                    }
                    in.next();
                }
                element->values.push_back(std::move(value));
                continue;
            }
            // Any other token ends this element's values.
            break;
        }
        if (in.current().type == FbxToken::Type::OpenBrace) {
            in.next();
            if (!readAsciiElements(ctx, *element, depth + 1))
                return false;
            // The nested block reached the end of input without its closing brace.
            if (in.atEnd())
                return asciiFail(ctx, mx::Reason(mx::reasons::FbxMissingBrace));
            in.next();
        }
        parent.mutableChildren().push_back(std::move(element));
    }
    // At depth 0 the end of input is the normal end; at any deeper level the block was never
    // closed.
    return depth == 0 || asciiFail(ctx, mx::Reason(mx::reasons::FbxMissingBrace));
}

} // namespace

// A record header holds three little-endian counts (end offset, property count, property bytes) of
// 4 bytes each, or 8 when wide, followed by one name-length byte: 4 + 4 + 4 + 1 = 13, or 8 + 8 + 8
// + 1 = 25.
bool FbxParser::readRecordHeader(const unsigned char* data, size_t size, size_t pos, bool wide, FbxRecordHeader& h)
{
    const ByteReader in(data, size);
    h.size = wide ? 25 : 13;
    if (!in.has(pos, h.size))
        return false;
    if (wide) {
        h.end = in.get<uint64_t>(pos);
        h.props = in.get<uint64_t>(pos + 8);
        h.propLen = in.get<uint64_t>(pos + 16);
    } else {
        h.end = in.get<uint32_t>(pos);
        h.props = in.get<uint32_t>(pos + 4);
        h.propLen = in.get<uint32_t>(pos + 8);
    }
    // The name length is the header's last byte.
    h.nameLen = *in.at(pos + h.size - 1);
    return true;
}

bool FbxParser::isBinary(const std::string& bytes)
{
    // Requires the full 27-byte header, so parseBinary can read the version at offset 23.
    return bytes.size() >= kBinaryHeader && std::memcmp(bytes.data(), kBinaryMagic, sizeof(kBinaryMagic) - 1) == 0;
}

bool FbxParser::parse(const std::string& bytes, FbxElement& root, int& version, std::string& error)
{
    // Any earlier result is cleared; version stays 0 unless the file gives one.
    root.mutableChildren().clear();
    version = 0;
    if (bytes.empty()) {
        error = mx::Reason(mx::reasons::FbxEmpty);
        return false;
    }
    if (isBinary(bytes))
        return parseBinary(bytes, root, version, error);
    return parseAscii(bytes, root, version, error);
}

bool FbxParser::parseDeferred(const unsigned char* data, size_t size, size_t begin, size_t end, bool wide, int depth,
                              FbxElement& parent)
{
    // The deferred range is read with a fresh context at the depth its records would have had, so
    // kMaxDepth still applies; only false is returned, and the message is dropped.
    ByteReader in(data, size);
    BinaryContext ctx{in, wide, std::string()};
    size_t pos = begin;
    while (pos < end) {
        bool done = false;
        if (!readRecord(ctx, pos, parent, done, depth))
            return false;
        if (done)
            break;
    }
    // The records read must not run past the end of the range.
    return pos <= end;
}

bool FbxParser::parseBinary(const std::string& bytes, FbxElement& root, int& version, std::string& error)
{
    ByteReader in(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // isBinary has checked 27 bytes, so the version at offset 23 is in range; a version of 7500 or
    // more selects 64-bit record headers.
    version = int(in.get<uint32_t>(23));
    BinaryContext ctx{in, version >= 7500, std::string()};
    size_t pos = kBinaryHeader;
    // Top-level records are read until the bytes run out or a null record closes the list.
    while (pos < in.size()) {
        bool done = false;
        if (!readRecord(ctx, pos, root, done, 0)) {
            error = ctx.error;
            root.mutableChildren().clear();
            return false;
        }
        if (done)
            break;
    }
    // A file that parses but yields no top-level record is refused.
    if (root.children().empty()) {
        error = mx::Reason(mx::reasons::FbxNoRecords);
        return false;
    }
    return true;
}

bool FbxParser::parseAscii(const std::string& bytes, FbxElement& root, int& version, std::string& error)
{
    // An ASCII FBX file names its header block near the start; anything else is not FBX.
    if (bytes.find("FBXHeaderExtension") == std::string::npos || bytes.find('\0') != std::string::npos) {
        error = mx::Reason(mx::reasons::FbxNotFbx);
        return false;
    }
    // Text with a NUL byte is refused as well.
    FbxTokenizer in(bytes);
    AsciiContext ctx{in, std::string()};
    bool ok = readAsciiElements(ctx, root, 0);
    if (!in.error().empty()) {   // the text stopped early: that is the cause
        error = in.error();
        ok = false;
    } else if (!ok) {
        error = ctx.error;
    } else if (!in.atEnd()) {
        error = mx::Reason(mx::reasons::FbxUnbalanced).arg(in.line());
        ok = false;
    }
    if (!ok) {
        root.mutableChildren().clear();
        return false;
    }
    // The version comes from FBXHeaderExtension/FBXVersion and stays 0 when either element is
    // absent.
    if (const FbxElement* header = root.child("FBXHeaderExtension"))
        if (const FbxElement* v = header->child("FBXVersion"))
            version = int(v->intAt(0));
    return true;
}

} // namespace mxfbx
