#pragma once

#include "platform/fbx/FbxElement.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mxfbx {

/// One object of the FBX "Objects" block.
struct FbxObject
{
    int64_t id = 0;
    std::string name;       ///< the object's name without its class decoration
    std::string className;  ///< "Model", "Geometry", "Deformer", ...
    std::string subClass;   ///< "Mesh", "LimbNode", "Skin", "Cluster", ...
    const FbxElement* element = nullptr;
};

/// One line of the FBX "Connections" block: `child` is connected to `parent` (on `property` when set).
struct FbxConnection
{
    int64_t child = 0;
    int64_t parent = 0;
    std::string property;
    size_t order = 0;
};

/// A take of the "Takes" block with its local time span in FBX ticks.
struct FbxTakeInfo
{
    std::string name;
    int64_t localStart = 0;
    int64_t localStop = 0;
};

/// The FBX node tree read into objects and connections (FBX 7 layout: objects keyed by id).
class FbxDocument
{
public:
    /// Parses the file bytes (kept by the document: binary arrays are decoded from them on first
    /// read); false with an error text when the file is not FBX or is broken.
    bool load(std::string bytes, std::string& error);
    /// The file's bytes.
    const std::string& bytes() const { return m_bytes; }
    /// Finds, in a binary file, the stored subclass string of every object of that class and
    /// subclass, and gives the offset of each string's last byte. False (offsets empty) when the
    /// file is ASCII or the strings found do not match the objects one to one.
    bool subClassOffsets(const std::string& className, const std::string& subClass, std::vector<size_t>& offsets) const;
    /// A copy of a binary file's bytes without the objects `keep` turns down (record offsets
    /// renumbered, everything else as it stands); connections to them are left dangling. Empty
    /// for an ASCII file or when the records do not nest as their offsets say.
    std::string copyWithoutObjects(const std::function<bool(const FbxObject&)>& keep) const;
    /// Overwrites one byte of a string found by subClassOffsets (arrays still decode from the
    /// bytes, so nothing else may change); the caller puts it back.
    void setStringByte(size_t offset, char value) { m_bytes[offset] = value; }

    int version() const { return m_version; }
    const FbxElement& root() const { return m_root; }
    /// Returns the object with that id, or null (id 0 is the scene root and has no object).
    const FbxObject* object(int64_t id) const;
    /// Objects in file order.
    const std::vector<FbxObject>& objects() const { return m_objects; }
    /// Connections whose parent is `id`, in file order.
    std::vector<const FbxConnection*> sources(int64_t id) const;
    /// Connections whose child is `id`, in file order.
    std::vector<const FbxConnection*> destinations(int64_t id) const;
    /// Returns the source objects of `id` of that class (any class when empty), object-object connections only.
    std::vector<const FbxObject*> sourceObjects(int64_t id, const std::string& className = std::string()) const;
    /// Returns the source objects of `id` connected on that property.
    std::vector<const FbxObject*> sourceObjectsOnProperty(int64_t id, const std::string& property) const;
    /// Returns the "Properties70"/"Properties60" entry of that name of an element, or null.
    static const FbxElement* property(const FbxElement* element, const std::string& name);
    static double propertyReal(const FbxElement* element, const std::string& name, double fallback);
    static int64_t propertyInt(const FbxElement* element, const std::string& name, int64_t fallback);
    static std::string propertyString(const FbxElement* element, const std::string& name);
    /// The GlobalSettings element, or null.
    const FbxElement* globalSettings() const;
    /// The takes of the "Takes" block, in file order.
    const std::vector<FbxTakeInfo>& takes() const { return m_takes; }

private:
    std::string m_bytes;
    FbxElement m_root;
    int m_version = 0;
    std::vector<FbxObject> m_objects;
    std::unordered_map<int64_t, size_t> m_objectById;
    std::vector<FbxConnection> m_connections;
    std::unordered_map<int64_t, std::vector<size_t>> m_byParent;
    std::unordered_map<int64_t, std::vector<size_t>> m_byChild;
    std::vector<FbxTakeInfo> m_takes;
};

} // namespace mxfbx
