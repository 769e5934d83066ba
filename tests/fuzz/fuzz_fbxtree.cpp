// The FBX node-tree reader: the document, then every element's values and arrays read back
// (deferred records and compressed arrays are decoded on first access).
#include "FuzzTarget.h"

#include "platform/fbx/FbxDocument.h"

#include <string>

namespace {

void visit(const mxfbx::FbxElement& e, int depth)
{
    if (depth > 64)
        return;
    for (std::size_t i = 0; i < e.values.size(); ++i) {
        e.realAt(i);
        e.intAt(i);
        e.stringAt(i);
        if (e.values[i].isArray()) {
            e.values[i].arraySize();
            e.values[i].broken();
            e.values[i].intEntry(0);
            e.values[i].realEntry(0);
        }
    }
    e.realArray();
    e.intArray();
    for (const auto& c : e.children())
        visit(*c, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    mxfbx::FbxDocument doc;
    std::string error;
    if (!doc.load(std::string(reinterpret_cast<const char*>(data), size), error))
        return 0;
    visit(doc.root(), 0);
    for (const mxfbx::FbxObject& o : doc.objects()) {
        doc.sources(o.id);
        doc.destinations(o.id);
        doc.sourceObjects(o.id);
        mxfbx::FbxDocument::propertyReal(o.element, "Lcl Translation", 0);
        mxfbx::FbxDocument::propertyInt(o.element, "DefaultAttributeIndex", 0);
    }
    return 0;
}
