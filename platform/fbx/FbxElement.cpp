#include "platform/fbx/FbxElement.h"

namespace mxfbx {

const FbxElement* FbxElement::child(const std::string& childName) const
{
    for (const auto& c : children)
        if (c->name == childName)
            return c.get();
    return nullptr;
}

std::vector<const FbxElement*> FbxElement::childrenNamed(const std::string& childName) const
{
    std::vector<const FbxElement*> out;
    for (const auto& c : children)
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
    if (values.empty())
        return {};
    const FbxValue& v = values[0];
    if (v.kind == FbxValue::Kind::RealArray)
        return v.reals;
    if (v.kind == FbxValue::Kind::IntArray)
        return std::vector<double>(v.ints.begin(), v.ints.end());
    return {};
}

std::vector<int64_t> FbxElement::intArray() const
{
    if (values.empty())
        return {};
    const FbxValue& v = values[0];
    if (v.kind == FbxValue::Kind::IntArray)
        return v.ints;
    if (v.kind == FbxValue::Kind::RealArray) {
        std::vector<int64_t> out;
        out.reserve(v.reals.size());
        for (double d : v.reals)
            out.push_back(int64_t(d));
        return out;
    }
    return {};
}

} // namespace mxfbx
