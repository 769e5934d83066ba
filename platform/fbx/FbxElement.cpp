/*
 * Holds FBX values and elements and decodes their binary arrays lazily. setStored records where an
 * array's bytes lie and how they are encoded; the first call to ints, reals, broken or decodeNow
 * inflates or copies them into widened int64 or double vectors and clears the pending flag, so
 * later calls return the stored result. Elements likewise parse their deferred children on the
 * first children call. Accessors give a fallback, 0 or an empty result rather than failing when a
 * value is missing or of another kind.
 */
#include "platform/fbx/FbxElement.h"

#include "platform/fbx/FbxParser.h"
#include "platform/os/HugePages.h"

#include <libdeflate.h>

#include <cmath>
#include <cstring>

namespace mxfbx {

namespace {

// Returned by reference when a value holds no array of the asked kind, so callers can still
// iterate.
const mxfbx::IntArray kNoInts;
const mxfbx::RealArray kNoReals;

// Copies count entries of type T into out, widening each to Out, such as float to double or int32
// to int64; memcpy reads entries that need not be aligned.
template <typename T, typename Out, typename A>
bool unpack(const unsigned char* bytes, uint32_t count, std::vector<Out, A>& out)
{
    mx::reserveFresh(out, count);
    out.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        T v;
        std::memcpy(&v, bytes + size_t(k) * sizeof(T), sizeof(T));   // little-endian, as the file
        out[k] = Out(v);
    }
    return true;
}

// One decompressor per thread: setting one up for each of the many small arrays of a file would
// cost more than inflating them. A stream counts only when it ends, its checksum holds and it
// gives exactly the array's bytes.
class Inflater
{
public:
    ~Inflater()
    {
        if (m_decompressor)
            libdeflate_free_decompressor(m_decompressor);
    }

    // The decompressor is made on first use and reused for later arrays on this thread; if it
    // cannot be made, this inflate fails and the array is marked broken.
    bool inflate(const unsigned char* in, uint32_t inSize, unsigned char* out, size_t outSize)
    {
        if (!m_decompressor)
            m_decompressor = libdeflate_alloc_decompressor();
        return m_decompressor &&
               libdeflate_zlib_decompress(m_decompressor, in, inSize, out, outSize, nullptr) == LIBDEFLATE_SUCCESS;
    }

private:
    libdeflate_decompressor* m_decompressor = nullptr;
};

// Bytes per stored entry: 8 for 'd' and 'l', 4 for 'f' and 'i', 1 for any other type code.
size_t entrySize(char type)
{
    switch (type) {
    case 'd': case 'l': return 8;
    case 'f': case 'i': return 4;
    default: return 1;
    }
}

} // namespace

bool realToInt(double d, int64_t& out)
{
    // 2^63 is exact as a double; every double below it (and not below -2^63) converts.
    const double limit = 9223372036854775808.0;
    // NaN, infinities and values at or above 2^63 or below -2^63 are refused; the rest truncate
    // toward zero, so -3.7 gives -3.
    if (!std::isfinite(d) || d >= limit || d < -limit)
        return false;
    out = int64_t(d);
    return true;
}

int64_t FbxValue::asInt() const
{
    if (kind == Kind::Integer)
        return i;
    // A real that realToInt refuses, and every non-numeric kind, gives 0.
    int64_t out = 0;
    if (kind == Kind::Real)
        realToInt(d, out);
    return out;
}

FbxValue::ArrayData& FbxValue::array()
{
    if (!m_array)
        m_array = std::make_unique<ArrayData>();
    return *m_array;
}

// While pending, the stored count answers without decoding; afterwards it is the vector's size,
// which a broken decode can leave at 0.
size_t FbxValue::arraySize() const
{
    if (!isArray() || !m_array)
        return 0;
    if (m_array->pending)
        return m_array->count;
    return kind == Kind::IntArray ? m_array->ints.size() : m_array->reals.size();
}

const IntArray& FbxValue::ints() const
{
    // The first read decodes here, although the method is const.
    if (kind != Kind::IntArray || !m_array)
        return kNoInts;
    decode();
    return m_array->ints;
}

const RealArray& FbxValue::reals() const
{
    if (kind != Kind::RealArray || !m_array)
        return kNoReals;
    decode();
    return m_array->reals;
}

// An index past the end gives 0.0; an integer array is read and converted.
double FbxValue::realEntry(size_t k) const
{
    if (kind == Kind::RealArray) {
        const auto& v = reals();
        return k < v.size() ? v[k] : 0.0;
    }
    const auto& v = ints();
    return k < v.size() ? double(v[k]) : 0.0;
}

int64_t FbxValue::intEntry(size_t k) const
{
    if (kind == Kind::IntArray) {
        const auto& v = ints();
        return k < v.size() ? v[k] : 0;
    }
    // A real entry that realToInt refuses gives 0; others truncate.
    const auto& v = reals();
    int64_t out = 0;
    if (k < v.size())
        realToInt(v[k], out);
    return out;
}

bool FbxValue::broken() const
{
    if (!m_array)
        return false;
    decode();
    return m_array->broken;
}

// Clearing pending keeps a later decode from overwriting the values set here.
void FbxValue::setInts(IntArray values)
{
    kind = Kind::IntArray;
    array().ints = std::move(values);
    m_array->pending = false;
}

void FbxValue::setReals(RealArray values)
{
    kind = Kind::RealArray;
    array().reals = std::move(values);
    m_array->pending = false;
}

// data is not copied and must stay valid until the decode runs. Only 'f' and 'd' make a real
// array; every other type code makes an integer one.
void FbxValue::setStored(char type, uint32_t count, uint32_t encoding, const unsigned char* data, uint32_t size)
{
    kind = (type == 'f' || type == 'd') ? Kind::RealArray : Kind::IntArray;
    ArrayData& a = array();
    a.type = type;
    a.count = count;
    a.encoding = encoding;
    a.data = data;
    a.size = size;
    a.pending = true;
}

void FbxValue::decode() const
{
    ArrayData& a = *m_array;
    if (!a.pending)
        return;
    // pending is cleared first so a failed decode is not retried; broken records the failure.
    a.pending = false;
    // The decoded size: 1000 doubles need 8000 bytes, which a zlib stream must inflate to exactly
    // and raw data must match exactly.
    const size_t bytes = size_t(a.count) * entrySize(a.type);
    const unsigned char* src = a.data;
    // The scratch copy of narrower entries, from the kept pool like the values.
    const auto giveBack = [bytes](unsigned char* p) { mx::keptGive(p, bytes ? bytes : 1); };
    std::unique_ptr<unsigned char, decltype(giveBack)> inflated(nullptr, giveBack);
    // Encoding 1 is a zlib stream; every other encoding is read as raw bytes.
    if (a.encoding == 1) {
        thread_local Inflater inflater;
        // A decoded size above 0xffffffff is treated as broken.
        if (bytes > 0xffffffffu) {
            a.broken = true;
            return;
        }
        // Doubles and 64-bit integers inflate straight into the values (little-endian, as the
        // file); narrower entries are widened from a scratch copy.
        if (a.type == 'd' || a.type == 'l') {
            const auto fresh = [&a](auto& values) {
                mx::reserveFresh(values, a.count);
                values.resize(a.count);
                return reinterpret_cast<unsigned char*>(values.data());
            };
            unsigned char* out = a.type == 'd' ? fresh(a.reals) : fresh(a.ints);
            // With count 0 nothing is inflated and the vectors stay empty; on failure both are
            // emptied so no half-filled values remain.
            if (bytes && !inflater.inflate(a.data, a.size, out, bytes)) {
                a.broken = true;
                RealArray().swap(a.reals);
                IntArray().swap(a.ints);
            }
            return;
        }
        // keptTake and keptGive see the same size, at least 1, so a zero-length array still takes
        // a block.
        inflated.reset(static_cast<unsigned char*>(mx::keptTake(bytes ? bytes : 1)));
        if (bytes && !inflater.inflate(a.data, a.size, inflated.get(), bytes)) {
            a.broken = true;
            return;
        }
        src = inflated.get();
    } else if (a.size != bytes) {
        a.broken = true;
        return;
    }
    switch (a.type) {
    case 'f': unpack<float>(src, a.count, a.reals); break;
    case 'd': unpack<double>(src, a.count, a.reals); break;
    case 'i': unpack<int32_t>(src, a.count, a.ints); break;
    case 'l': unpack<int64_t>(src, a.count, a.ints); break;
    default: unpack<uint8_t>(src, a.count, a.ints); break;
    }
}

void FbxValue::decodeNow() const
{
    if (m_array)
        decode();
}

// The stored byte count, compressed or not, of an array not yet decoded; 0 once decoded or when
// there is no array.
size_t FbxValue::undecodedBytes() const
{
    return m_array && m_array->pending ? m_array->size : 0;
}

const std::vector<std::unique_ptr<FbxElement>>& FbxElement::children() const
{
    // The deferred range is copied and cleared before parsing, so the parse runs once and later
    // calls return the stored children.
    if (m_deferred) {
        const Deferred d = *m_deferred;
        m_deferred.reset();
        // A broken deferred record leaves the element without children.
        if (!FbxParser::parseDeferred(d.data, d.size, d.begin, d.end, d.wide, d.depth, const_cast<FbxElement&>(*this)))
            m_children.clear();
    }
    return m_children;
}

void FbxElement::deferChildren(const unsigned char* data, size_t size, size_t begin, size_t end, bool wide, int depth)
{
    m_deferred.reset(new Deferred{data, size, begin, end, wide, depth});
}

// Returns the first child of that name; like childrenNamed, it triggers the deferred parse.
const FbxElement* FbxElement::child(const std::string& childName) const
{
    for (const auto& c : children())
        if (c->name == childName)
            return c.get();
    return nullptr;
}

std::vector<const FbxElement*> FbxElement::childrenNamed(const std::string& childName) const
{
    std::vector<const FbxElement*> out;
    for (const auto& c : children())
        if (c->name == childName)
            out.push_back(c.get());
    return out;
}

std::string FbxElement::stringAt(size_t i) const
{
    if (i < values.size() && values[i].kind == FbxValue::Kind::String)
        return values[i].s;
    return std::string();
}

double FbxElement::realAt(size_t i, double fallback) const
{
    if (i < values.size() && values[i].isNumber())
        return values[i].asReal();
    return fallback;
}

int64_t FbxElement::intAt(size_t i, int64_t fallback) const
{
    if (i < values.size() && values[i].isNumber())
        return values[i].asInt();
    return fallback;
}

std::vector<double> FbxElement::realArray() const
{
    // Only the first value is read; any other kind gives an empty vector.
    if (values.empty())
        return {};
    const FbxValue& v = values[0];
    if (v.kind == FbxValue::Kind::RealArray)
        return std::vector<double>(v.reals().begin(), v.reals().end());
    if (v.kind == FbxValue::Kind::IntArray)
        return std::vector<double>(v.ints().begin(), v.ints().end());
    return {};
}

std::vector<int64_t> FbxElement::intArray() const
{
    if (values.empty())
        return {};
    const FbxValue& v = values[0];
    if (v.kind == FbxValue::Kind::IntArray)
        return std::vector<int64_t>(v.ints().begin(), v.ints().end());
    if (v.kind == FbxValue::Kind::RealArray) {
        std::vector<int64_t> out;
        out.reserve(v.reals().size());
        for (double d : v.reals()) {
            int64_t n = 0;
            // One entry that cannot convert empties the whole result; fractional entries are
            // truncated.
            if (!realToInt(d, n))
                return {};
            out.push_back(n);
        }
        return out;
    }
    return {};
}

} // namespace mxfbx
