#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mxfbx {

/// One value of an element of the FBX node tree: a scalar, a string or an array.
struct FbxValue
{
    enum class Kind { Integer, Real, String, IntArray, RealArray };

    Kind kind = Kind::Integer;
    int64_t i = 0;
    double d = 0.0;
    std::string s;
    std::vector<int64_t> ints;
    std::vector<double> reals;

    /// Returns the value as a number (0 for strings and arrays).
    double asReal() const { return kind == Kind::Real ? d : kind == Kind::Integer ? double(i) : 0.0; }
    int64_t asInt() const { return kind == Kind::Integer ? i : kind == Kind::Real ? int64_t(d) : 0; }
    bool isNumber() const { return kind == Kind::Integer || kind == Kind::Real; }
    /// Returns the number of entries of an array value (0 for scalars).
    size_t arraySize() const { return kind == Kind::IntArray ? ints.size() : kind == Kind::RealArray ? reals.size() : 0; }
};

/// One element of the FBX node tree: a name, its values and its child elements.
struct FbxElement
{
    std::string name;
    std::vector<FbxValue> values;
    std::vector<std::unique_ptr<FbxElement>> children;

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
    /// Returns the first value as an array of integers (reals truncated), empty when it is none.
    std::vector<int64_t> intArray() const;
};

} // namespace mxfbx
