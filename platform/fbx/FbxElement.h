#pragma once

#include "platform/os/KeptPool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mxfbx {

/// The decoded entries of an array value. A face's arrays are megabytes each and live only while
/// the scene is built: they come from the kept pool, faulted in by an earlier import.
using IntArray = mx::KeptVector<int64_t>;
using RealArray = mx::KeptVector<double>;

/// Converts a real to an integer (fraction dropped) when it is finite and inside int64's range;
/// false otherwise, leaving out unchanged.
bool realToInt(double d, int64_t& out);

/// One value of an element of the FBX node tree: a scalar, a string or an array. Arrays of a binary
/// file stay undecoded (a view of the file's bytes, which must outlive the value) until first read.
struct FbxValue
{
    enum class Kind { Integer, Real, String, IntArray, RealArray };

    Kind kind = Kind::Integer;
    int64_t i = 0;
    double d = 0.0;
    std::string s;

    /// Returns the value as a number (0 for strings and arrays).
    double asReal() const { return kind == Kind::Real ? d : kind == Kind::Integer ? double(i) : 0.0; }
    /// Returns the value as an integer (0 for strings, arrays and reals outside int64's range).
    int64_t asInt() const;
    bool isNumber() const { return kind == Kind::Integer || kind == Kind::Real; }
    bool isArray() const { return kind == Kind::IntArray || kind == Kind::RealArray; }
    /// Returns the number of entries of an array value (0 for scalars).
    size_t arraySize() const;
    /// The entries of an IntArray (empty for other kinds, or when the stored array is corrupt).
    const IntArray& ints() const;
    /// The entries of a RealArray (empty for other kinds, or when the stored array is corrupt).
    const RealArray& reals() const;
    /// Entry k of an array as a real (0 when out of range).
    double realEntry(size_t k) const;
    int64_t intEntry(size_t k) const;
    /// True when decoding the stored array failed.
    bool broken() const;
    /// Decodes a stored array now. Values decode independently: several threads may decode
    /// different values at once, as long as none reads them meanwhile.
    void decodeNow() const;
    /// The stored bytes of an array not decoded yet (0 otherwise).
    size_t undecodedBytes() const;

    void setInts(IntArray values);
    void setReals(RealArray values);
    /// Keeps a binary array undecoded: element type ('f', 'd', 'i', 'l', 'b', 'c'), entry count,
    /// encoding (0 raw, 1 zlib) and the stored bytes.
    void setStored(char type, uint32_t count, uint32_t encoding, const unsigned char* data, uint32_t size);

private:
    // Array contents live apart so that the many scalar values stay small.
    struct ArrayData
    {
        IntArray ints;
        RealArray reals;
        const unsigned char* data = nullptr;
        uint32_t count = 0;
        uint32_t encoding = 0;
        uint32_t size = 0;
        char type = 0;
        bool pending = false;
        bool broken = false;
    };
    ArrayData& array();
    void decode() const;
    std::unique_ptr<ArrayData> m_array;
};

/// One element of the FBX node tree: a name, its values and its child elements.
struct FbxElement
{
    std::string name;
    std::vector<FbxValue> values;

    /// The child elements. Children of a binary record may be read only on first access.
    const std::vector<std::unique_ptr<FbxElement>>& children() const;
    /// The child list for the parser to fill.
    std::vector<std::unique_ptr<FbxElement>>& mutableChildren() { return m_children; }
    /// Leaves the child records in bytes [begin, end) of a binary file unread until first access.
    void deferChildren(const unsigned char* data, size_t size, size_t begin, size_t end, bool wide, int depth);

    /// Returns the first child of that name, or null.
    const FbxElement* child(const std::string& childName) const;
    /// Appends every child of that name.
    std::vector<const FbxElement*> childrenNamed(const std::string& childName) const;
    /// Returns value i as a string ("" when missing or not a string).
    std::string stringAt(size_t i) const;
    /// Returns value i as a number (fallback when missing).
    double realAt(size_t i, double fallback = 0.0) const;
    int64_t intAt(size_t i, int64_t fallback = 0) const;
    /// Returns the first value as an array of reals (integers widened), empty when it is none.
    std::vector<double> realArray() const;
    /// Returns the first value as an array of integers (reals truncated), empty when it is none
    /// or when a real entry lies outside int64's range.
    std::vector<int64_t> intArray() const;

private:
    mutable std::vector<std::unique_ptr<FbxElement>> m_children;
    struct Deferred
    {
        const unsigned char* data;
        size_t size, begin, end;
        bool wide;
        int depth;
    };
    mutable std::unique_ptr<Deferred> m_deferred;
};

} // namespace mxfbx
