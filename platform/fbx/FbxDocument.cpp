/*
 * Reads an FBX file into an index of its objects, connections and takes, and makes byte-level
 * edits of binary files. load keeps the bytes, parses them into an element tree, then walks the
 * Objects, Connections and Takes blocks once to fill the object list and the id, parent and child
 * maps that the lookup methods read, so those lookups see nothing until a load has succeeded.
 * subClassOffsets and copyWithoutObjects work on the raw bytes, checked against the objects and
 * ids load recorded, and refuse ASCII files.
 */
#include "platform/fbx/FbxDocument.h"
#include "platform/os/Reason.h"

#include "platform/fbx/FbxParser.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace mxfbx {

namespace {

// Binary files write "Name\0\x01Class", ASCII files "Class::Name".
void splitObjectName(const std::string& raw, std::string& name, std::string& cls)
{
    // The separator is built with an explicit length because its first byte is a null; read as a C
    // string it would be empty. "Cube\0\x01Model" gives name "Cube" and cls "Model".
    const size_t bin = raw.find(std::string("\0\x01", 2));
    if (bin != std::string::npos) {
        name = raw.substr(0, bin);
        cls = raw.substr(bin + 2);
        return;
    }
    // ASCII form: "Model::Cube" gives cls "Model" and name "Cube"; only the first "::" splits, so
    // later colons stay in the name.
    const size_t colons = raw.find("::");
    if (colons != std::string::npos) {
        cls = raw.substr(0, colons);
        name = raw.substr(colons + 2);
        return;
    }
    // Neither form: the whole string is the name and cls is left as the caller passed it.
    name = raw;
}

// Object ids are integers; a real id (ASCII files may write one) must be a whole number that
// int64 can hold. A missing or non-numeric id reads as 0 (the scene root).
bool idAt(const FbxElement& e, size_t i, int64_t& id)
{
    // Integers, absent values and non-numbers take the first branch: intAt gives the integer or 0,
    // and the read succeeds.
    id = 0;
    if (i >= e.values.size() || e.values[i].kind != FbxValue::Kind::Real)
        return (id = e.intAt(i, 0)), true;
    // A real must convert back unchanged: 42.0 gives 42 and true, 42.5 truncates to 42, which
    // differs, so false; values at or beyond 2^63 already fail in realToInt.
    const double d = e.values[i].d;
    return realToInt(d, id) && double(id) == d;
}

} // namespace

// The bytes are moved into m_bytes before parsing because binary arrays are decoded from them
// later, so the parse must work on the member, not on the argument.
bool FbxDocument::load(std::string bytes, std::string& error)
{
    m_bytes = std::move(bytes);
    if (!FbxParser::parse(m_bytes, m_root, m_version, error))
        return false;
    const FbxElement* objects = m_root.child("Objects");
    const FbxElement* connections = m_root.child("Connections");
    // Objects is required; a file without Connections still loads, with no links.
    if (!objects) {
        error = mx::Reason(mx::reasons::FbxNoObjects);
        return false;
    }
    // A version of 0 is let through; any other version below 7000 is refused.
    if (m_version != 0 && m_version < 7000) {
        error = mx::Reason(mx::reasons::FbxVersion).arg(m_version);
        return false;
    }
    // Entries with fewer than two values or a non-numeric first value are skipped, not refused. A
    // repeated id points the map at the later object while both stay in m_objects.
    for (const auto& e : objects->children()) {
        if (e->values.size() < 2 || !e->values[0].isNumber())
            continue;
        FbxObject o;
        if (!idAt(*e, 0, o.id)) {
            error = mx::Reason(mx::reasons::FbxIdOutOfRange).arg(e->name);
            return false;
        }
        std::string cls;
        // The class split off the name is dropped: className comes from the element's name, and
        // subClass from the third value (empty when absent or not a string).
        splitObjectName(e->stringAt(1), o.name, cls);
        o.className = e->name;
        o.subClass = e->stringAt(2);
        o.element = e.get();
        m_objectById[o.id] = m_objects.size();
        m_objects.push_back(std::move(o));
    }
    if (connections) {
        for (const auto& e : connections->children()) {
            // Values are type, child id, parent id and, for "OP" lines, the property name at index
            // 3; other types leave property empty, which sourceObjects uses to tell object-object
            // links apart.
            if (e->name != "C" || e->values.size() < 3)
                continue;
            FbxConnection c;
            if (!idAt(*e, 1, c.child) || !idAt(*e, 2, c.parent)) {
                error = mx::Reason(mx::reasons::FbxIdOutOfRange).arg("C");
                return false;
            }
            if (e->stringAt(0) == "OP")
                c.property = e->stringAt(3);
            // order and both maps take the connection's index before the push, so each map entry
            // names this connection; indices stay valid while the vector grows, where pointers
            // would not.
            c.order = m_connections.size();
            m_byParent[c.parent].push_back(m_connections.size());
            m_byChild[c.child].push_back(m_connections.size());
            m_connections.push_back(std::move(c));
        }
    }
    if (const FbxElement* takes = m_root.child("Takes")) {
        for (const FbxElement* take : takes->childrenNamed("Take")) {
            FbxTakeInfo info;
            info.name = take->stringAt(0);
            // LocalTime wins over ReferenceTime; a take with neither keeps 0 and 0.
            if (const FbxElement* local = take->child("LocalTime")) {
                info.localStart = local->intAt(0);
                info.localStop = local->intAt(1);
            } else if (const FbxElement* ref = take->child("ReferenceTime")) {
                info.localStart = ref->intAt(0);
                info.localStop = ref->intAt(1);
            }
            m_takes.push_back(std::move(info));
        }
    }
    return true;
}

bool FbxDocument::subClassOffsets(const std::string& className, const std::string& subClass, std::vector<size_t>& offsets) const
{
    offsets.clear();
    // ASCII files, an empty subclass and one longer than 0xffff bytes are refused, with offsets
    // already cleared.
    if (!FbxParser::isBinary(m_bytes) || subClass.empty() || subClass.size() > 0xffff)
        return false;
    // expected is how many parsed objects have that class and subclass; the raw search must find
    // exactly as many, so a stray match in other data, or a miss, shows up as a count mismatch.
    const size_t expected = size_t(std::count_if(m_objects.begin(), m_objects.end(), [&](const FbxObject& o) {
        return o.className == className && o.subClass == subClass;
    }));
    if (expected == 0)
        return false;
    // An object record's second and third values: the name string, ending in "\0\x01" and the
    // class, then the subclass as a string value ('S', 32-bit little-endian length, bytes).
    std::string needle = std::string("\0\x01", 2) + className + "S";
    // The length is written low byte first, matching the file's little-endian layout whatever the
    // host order. For "Geometry" and "Mesh" the needle is 2 + 8 + 1 + 4 + 4 = 19 bytes.
    const uint32_t n = uint32_t(subClass.size());
    for (int i = 0; i < 4; ++i)
        needle.push_back(char((n >> (8 * i)) & 0xff));
    needle += subClass;
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    // Each search restarts one byte after the previous match, so overlapping matches are counted
    // too.
    for (auto it = std::search(m_bytes.begin(), m_bytes.end(), searcher); it != m_bytes.end();
         it = std::search(it + 1, m_bytes.end(), searcher)) {
        // The stored offset is that of the needle's last byte, the subclass's final character: for
        // the 19-byte needle above, match start + 18.
        offsets.push_back(size_t(it - m_bytes.begin()) + needle.size() - 1);
        // One match beyond expected already proves a mismatch, so the scan stops there.
        if (offsets.size() > expected)
            break;
    }
    if (offsets.size() != expected)
        offsets.clear();
    return !offsets.empty();
}

namespace {

// Copies binary records, renumbering their end offsets (absolute positions in the file).
class RecordCopier
{
public:
    // Only references are held: in and keepObject must outlive the copier, as the locals of
    // copyWithoutObjects do.
    RecordCopier(const std::string& in, bool wide, const std::function<bool(int64_t id)>& keepObject)
        : m_in(in), m_wide(wide), m_keep(keepObject)
    {
    }

    // Copies the list of records from `pos` up to `end` (its closing null record included when
    // `terminated`); false when the records do not fit where their offsets put them.
    bool copyList(size_t pos, size_t end, bool terminated, int depth, bool objects, std::string& out, size_t& after)
    {
        // A header is end offset, property count, property-list length and a one-byte name length:
        // 8 + 8 + 8 + 1 = 25 bytes when wide, 4 + 4 + 4 + 1 = 13 otherwise.
        const size_t headerLen = m_wide ? 25 : 13;
        FbxRecordHeader h;
        while (pos + headerLen <= end) {
            if (!FbxParser::readRecordHeader(reinterpret_cast<const unsigned char*>(m_in.data()), m_in.size(), pos, m_wide, h))
                return false;
            const uint64_t recordEnd = h.end, propLen = h.propLen;
            const size_t nameLen = h.nameLen;
            if (recordEnd == 0) {   // the closing null record (the top level's stays with the footer)
                if (terminated)
                    out.append(headerLen, '\0');
                // after points past the null record when it was copied and at it otherwise, so the
                // caller appends the rest from there.
                after = terminated ? pos + headerLen : pos;
                return true;
            }
            const size_t propsAt = pos + headerLen + nameLen;
            // A record must end within its parent and not before its properties, and its
            // properties must fit before its end; otherwise the whole copy is refused.
            if (recordEnd > end || recordEnd < propsAt || propLen > recordEnd - propsAt)
                return false;
            const size_t childrenAt = propsAt + size_t(propLen);
            // A rejected object is dropped whole, children included, and nothing of it reaches
            // out.
            if (objects && !keepRecord(propsAt, childrenAt)) {
                pos = size_t(recordEnd);
                continue;
            }
            const size_t start = out.size();
            // Header, name and properties are copied as they stand; setEnd patches the end offset
            // afterwards, since the new end is known only once the children are written.
            out.append(m_in, pos, childrenAt - pos);
            if (childrenAt < recordEnd) {
                const std::string name = m_in.substr(pos + headerLen, nameLen);
                size_t listEnd = 0;
                // Child lists must close with a null record; nesting deeper than 64 is refused.
                // Filtering is switched on only for the children of the top-level Objects record.
                if (depth > 64 || !copyList(childrenAt, size_t(recordEnd), true, depth + 1, depth == 0 && name == "Objects", out, listEnd))
                    return false;
            }
            setEnd(start, out.size(), out);
            pos = size_t(recordEnd);
        }
        // A nested list that runs out without its null record is broken; the top level may simply
        // reach end.
        if (terminated)
            return false;
        after = pos;
        return true;
    }

private:
    // Writes end, the record's new end as an absolute offset in out, low byte first into the first
    // 4 or 8 header bytes at start: 300 in a 4-byte field becomes 2C 01 00 00.
    void setEnd(size_t start, size_t end, std::string& out) const
    {
        const size_t w = m_wide ? 8 : 4;
        for (size_t i = 0; i < w; ++i)
            out[start + i] = char((uint64_t(end) >> (8 * i)) & 0xff);
    }

    // An object record's first value is its id (an 'L' value); records without one are kept.
    bool keepRecord(size_t propsAt, size_t childrenAt) const
    {
        // Fewer than 9 property bytes cannot hold 'L' plus an 8-byte id, so such records are kept.
        if (childrenAt - propsAt < 9 || m_in[propsAt] != 'L')
            return true;
        int64_t id = 0;
        // memcpy reads the id without needing alignment, taking the 8 bytes in host order.
        std::memcpy(&id, m_in.data() + propsAt + 1, 8);
        return m_keep(id);
    }

    const std::string& m_in;
    bool m_wide;
    const std::function<bool(int64_t)>& m_keep;
};

} // namespace

std::string FbxDocument::copyWithoutObjects(const std::function<bool(const FbxObject&)>& keep) const
{
    // ASCII files and files shorter than the 27-byte binary header give an empty string.
    if (!FbxParser::isBinary(m_bytes) || m_bytes.size() < 27)
        return std::string();
    // Records whose id has no parsed object are kept. keepId lives until this method returns, as
    // RecordCopier holds it by reference.
    const std::function<bool(int64_t)> keepId = [&](int64_t id) {
        const FbxObject* o = object(id);
        return !o || keep(*o);
    };
    // Offsets in the copy must stay within 32 bits for older files; a copy is never larger.
    RecordCopier copier(m_bytes, m_version >= 7500, keepId);
    // The 27-byte file header is copied unchanged; the top-level records start right after it.
    std::string out = m_bytes.substr(0, 27);
    out.reserve(m_bytes.size());
    size_t after = 0;
    // The top-level list is neither terminated nor filtered itself; filtering applies one level
    // down, inside Objects.
    if (!copier.copyList(27, m_bytes.size(), false, 0, false, out, after))
        return std::string();
    // The closing null record and the footer follow unchanged.
    out.append(m_bytes, after, std::string::npos);
    return out;
}

// The pointer is into m_objects; for a repeated id it is the object read last.
const FbxObject* FbxDocument::object(int64_t id) const
{
    auto it = m_objectById.find(id);
    return it == m_objectById.end() ? nullptr : &m_objects[it->second];
}

// File order holds because load appended the indices as it read the lines; an id with no
// connections gives an empty vector.
std::vector<const FbxConnection*> FbxDocument::sources(int64_t id) const
{
    std::vector<const FbxConnection*> out;
    auto it = m_byParent.find(id);
    if (it != m_byParent.end())
        for (size_t i : it->second)
            out.push_back(&m_connections[i]);
    return out;
}

// Same as sources over m_byChild: the links in which id is the child.
std::vector<const FbxConnection*> FbxDocument::destinations(int64_t id) const
{
    std::vector<const FbxConnection*> out;
    auto it = m_byChild.find(id);
    if (it != m_byChild.end())
        for (size_t i : it->second)
            out.push_back(&m_connections[i]);
    return out;
}

std::vector<const FbxObject*> FbxDocument::sourceObjects(int64_t id, const std::string& className) const
{
    std::vector<const FbxObject*> out;
    auto it = m_byParent.find(id);
    if (it == m_byParent.end())
        return out;
    for (size_t i : it->second) {
        const FbxConnection& c = m_connections[i];
        // Connections on a property are skipped; only links with an empty property count.
        if (!c.property.empty())
            continue;
        // Links to an id with no object, such as the root 0, are skipped.
        const FbxObject* o = object(c.child);
        if (o && (className.empty() || o->className == className))
            out.push_back(o);
    }
    return out;
}

std::vector<const FbxObject*> FbxDocument::sourceObjectsOnProperty(int64_t id, const std::string& property) const
{
    std::vector<const FbxObject*> out;
    auto it = m_byParent.find(id);
    if (it == m_byParent.end())
        return out;
    for (size_t i : it->second) {
        const FbxConnection& c = m_connections[i];
        // An empty property selects the object-object links, of any class.
        if (c.property != property)
            continue;
        if (const FbxObject* o = object(c.child))
            out.push_back(o);
    }
    return out;
}

const FbxElement* FbxDocument::property(const FbxElement* element, const std::string& name)
{
    if (!element)
        return nullptr;
    // Properties70 is searched before Properties60, and the first entry of that name wins.
    if (const FbxElement* props = element->child("Properties70")) {
        for (const auto& p : props->children())
            if (p->name == "P" && p->stringAt(0) == name)
                return p.get();
    }
    if (const FbxElement* props = element->child("Properties60")) {
        for (const auto& p : props->children())
            if (p->name == "Property" && p->stringAt(0) == name)
                return p.get();
    }
    return nullptr;
}

double FbxDocument::propertyReal(const FbxElement* element, const std::string& name, double fallback)
{
    const FbxElement* p = property(element, name);
    if (!p)
        return fallback;
    // Properties70 entries are (name, type, label, flags, values...); Properties60 (name, type, flags, values...).
    const size_t first = p->name == "P" ? 4 : 3;
    // Too few values, or a non-number at that index, gives fallback.
    return p->realAt(first, fallback);
}

int64_t FbxDocument::propertyInt(const FbxElement* element, const std::string& name, int64_t fallback)
{
    const FbxElement* p = property(element, name);
    if (!p)
        return fallback;
    const size_t first = p->name == "P" ? 4 : 3;
    return p->intAt(first, fallback);
}

std::string FbxDocument::propertyString(const FbxElement* element, const std::string& name)
{
    const FbxElement* p = property(element, name);
    if (!p)
        return std::string();
    // Empty when the value at that index is absent or not a string.
    return p->stringAt(p->name == "P" ? 4 : 3);
}

const FbxElement* FbxDocument::globalSettings() const
{
    return m_root.child("GlobalSettings");
}

} // namespace mxfbx
