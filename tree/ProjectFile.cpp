/*
 * Reads and writes the project file, a JSON object parsed with rapidjson into a Project whose
 * lists of 2D, AR, 3D, animation and Sarvik entries are each filled by their own reader and
 * written back by matching writers. EntryReader takes a value only when its key is there with a
 * value of the expected kind, leaves the field's default otherwise, and records each key it took
 * in the entry's Presence. An entry that cannot be read is left out with a warning in
 * Project::warnings, while a malformed top-level value refuses the whole file with a Refusal. A
 * Refusal holds an untranslated text with up to two arguments, filled in by english(). readFile
 * reads through a FolderRoot on the file's folder under the project read cap, then also requires
 * the project name to equal the file's base name.
 */
#include "tree/ProjectFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <QtGlobal>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Helpers.h"
#include "core/ProjectReads.h"
#include "core/SafeWrite.h"
#include "platform/io/JsonParse.h"
#include "platform/os/Reason.h"

namespace mxproj {

// Compares each recorded key with key in turn; a key is recorded only after its value was taken,
// so true means the entry gave that value.
bool Presence::has(const char* key) const
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

namespace {

using rapidjson::Value;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// ---- reading ------------------------------------------------------------------------------

bool has(const Value& o, const char* key)
{
    // False for any non-object, so callers may pass an array element of any kind (a number, a
    // string) without checking it first.
    return o.IsObject() && o.HasMember(key);
}

/// Reads one value of an entry when it is there and of its kind; records the key as present.
class EntryReader
{
public:
    // present may be null: values are still read but no key is recorded, as for the root, the
    // params and the Sarvik entries.
    EntryReader(const Value& o, Presence* present) : m_o(o), m_present(present) {}

    // A key whose value is of another kind (a number where text is expected) counts as absent:
    // false is returned, out keeps its value and the key is not marked.
    bool str(const char* key, std::string& out)
    {
        if (!has(m_o, key) || !m_o[key].IsString())
            return false;
        // Copies by the stored length rather than up to a zero byte, so a text holding a zero byte
        // comes through whole.
        out.assign(m_o[key].GetString(), m_o[key].GetStringLength());
        mark(key);
        return true;
    }
    bool boolean(const char* key, bool& out)
    {
        if (!has(m_o, key) || !m_o[key].IsBool())
            return false;
        out = m_o[key].GetBool();
        mark(key);
        return true;
    }
    // Takes the int, uint and int64 forms rapidjson may give a whole number; a number with a
    // fraction or written as 3.0 is a double and is refused.
    bool integer(const char* key, std::int32_t& out)
    {
        if (!has(m_o, key))
            return false;
        const Value& v = m_o[key];
        if (v.IsInt())
            out = v.GetInt();
        else if (v.IsUint())
            out = static_cast<std::int32_t>(v.GetUint());
        else if (v.IsInt64())
            out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.GetInt64()));
        else
            return false;
        mark(key);
        return true;
    }
    bool number(const char* key, float& out)
    {
        // Any JSON number, whole or not, is taken as a double and narrowed to float.
        if (!has(m_o, key) || !m_o[key].IsNumber())
            return false;
        out = static_cast<float>(m_o[key].GetDouble());
        mark(key);
        return true;
    }
    // Marks the key as soon as the array is there, even when it holds no text; elements that are
    // not text are skipped, and names are appended to out rather than replacing it.
    void names(const char* key, std::vector<std::string>& out)
    {
        if (!has(m_o, key) || !m_o[key].IsArray())
            return;
        mark(key);
        for (const Value& v : m_o[key].GetArray())
            if (v.IsString())
                out.emplace_back(v.GetString(), v.GetStringLength());
    }

private:
    void mark(const char* key)
    {
        if (m_present)
            m_present->add(key);
    }
    const Value& m_o;
    Presence* m_present;
};

void readTransform(EntryReader& r, Transform& t)
{
    const char* keys[9] = {"px", "py", "pz", "rx", "ry", "rz", "sx", "sy", "sz"};
    float* fields[9] = {&t.p[0], &t.p[1], &t.p[2], &t.r[0], &t.r[1], &t.r[2], &t.s[0], &t.s[1], &t.s[2]};
    // Each of the nine components is read on its own, so one that is missing or not a number keeps
    // the Transform's earlier value.
    for (int i = 0; i < 9; ++i)
        r.number(keys[i], *fields[i]);
}

// Params mark no presence; an element that is not an object or has no text "name" is dropped, so
// the positions in out need not match those in the file.
void readParams(const Value& e, std::vector<Param>& out)
{
    if (!has(e, "param") || !e["param"].IsArray())
        return;
    for (const Value& p : e["param"].GetArray()) {
        if (!p.IsObject())
            continue;
        Param rec;
        EntryReader r(p, nullptr);
        if (!r.str("name", rec.name))
            continue;
        r.boolean("isTex", rec.isTex);
        r.boolean("isStr", rec.isStr);
        r.boolean("isColor", rec.isColor);
        // The flags decide which value keys are read: isStr takes "value" as text plus "texpath",
        // isColor takes the three colour numbers, else "value" is a number. isStr wins when both
        // flags are set, as in writeParams.
        if (rec.isStr) {
            r.str("value", rec.strValue);
            // hasTexPath and hasValue keep whether the key was actually taken, apart from the
            // field's default.
            rec.hasTexPath = r.str("texpath", rec.texPath);
        } else if (rec.isColor) {
            r.number("colorR", rec.colorR);
            r.number("colorG", rec.colorG);
            r.number("colorB", rec.colorB);
        } else {
            rec.hasValue = r.number("value", rec.value);
        }
        out.push_back(std::move(rec));
    }
}

// These keys are all lower case ("triggerstart"), unlike the 2D entry's "triggerStart"; each set
// is read under the same names its writer uses.
void readTriggers(EntryReader& r, Triggers& t)
{
    r.number("fps", t.fps);
    r.integer("triggerstart", t.triggerStart);
    r.str("startaction", t.startAction);
    r.boolean("betriggered", t.beTriggered);
    r.boolean("isactiveonce", t.isActiveOnce);
    r.boolean("needkeepfaceaction", t.needKeepFaceAction);
    r.integer("triggerend", t.triggerEnd);
    r.str("endaction", t.endAction);
    r.integer("looptype", t.loopType);
    r.integer("loopcnt", t.loopCnt);
    // The next nodes go into the Triggers, though writeTriggers leaves them out and its callers
    // write them separately under the same key.
    r.names("triggerNextNodes", t.next);
}

std::string quotedName(const std::string& s)
{
    // Escaped and quoted so that a name can stand as the argument of a refusal text.
    return "\"" + mx::carried::escaped(s) + "\"";
}

void read2d(const Value& list, Project& out)
{
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const Value& o = list[i];
        Entry2d e;
        // Made before o is known to be an object; has() makes every read of a non-object fail, so
        // nothing is marked for it.
        EntryReader r(o, &e.present);
        // Both keys must be text: an entry with a name but no texture is dropped too, with a
        // warning giving its index as the single argument, and the rest of the list is still read.
        if (!o.IsObject() || !r.str("itemname", e.itemname) || !r.str("texpath", e.texpath)) {
            out.warnings.push_back(Refusal{QT_TRANSLATE_NOOP("ProjectFile", "2D entry %1: no name or texture"),
                                           std::to_string(i), {}, 1});
            continue;
        }
        r.boolean("flipHorizontal", e.flipHorizontal);
        r.boolean("flipVertical", e.flipVertical);
        r.boolean("isbackground", e.isbackground);
        r.boolean("isbackground2", e.isbackground2);
        r.boolean("isbackground3", e.isbackground3);
        r.boolean("istrackhand", e.istrackhand);
        r.integer("handact", e.handact);
        r.boolean("isfullscreen", e.isfullscreen);
        r.boolean("islandscape", e.islandscape);
        r.boolean("enabledepthtest", e.enabledepthtest);
        r.boolean("hightavo", e.hightavo);
        r.boolean("betriggered", e.betriggered);
        r.boolean("isactiveonce", e.isactiveonce);
        r.boolean("keepratio", e.keepratio);
        r.number("x", e.x);
        r.number("y", e.y);
        r.number("z", e.z);
        r.number("w", e.w);
        r.number("h", e.h);
        r.number("fps", e.fps);
        r.integer("rotationType", e.rotationType);
        r.integer("triggerStart", e.triggerStart);
        r.integer("triggerEnd", e.triggerEnd);
        r.integer("loopType", e.loopType);
        r.integer("loopcnt", e.loopcnt);
        r.str("start_action", e.startAction);
        r.str("end_action", e.endAction);
        r.boolean("needtokeepfaceaction", e.needKeepFaceAction);
        r.integer("nodetype", e.nodetype);
        r.integer("childcnt", e.childcnt);
        r.names("triggerNextNodes", e.next);
        // Only entries that passed the check are kept, so list2d can be shorter than the file's
        // "2D" array.
        out.list2d.push_back(std::move(e));
    }
}

void readAr(const Value& list, Project& out)
{
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const Value& o = list[i];
        EntryAr e;
        EntryReader r(o, &e.present);
        // As for 2D entries, an AR entry needs a text name and texture; everything else is
        // optional.
        if (!o.IsObject() || !r.str("itemname", e.itemname) || !r.str("texpath", e.texpath)) {
            out.warnings.push_back(Refusal{QT_TRANSLATE_NOOP("ProjectFile", "AR entry %1: no name or texture"),
                                           std::to_string(i), {}, 1});
            continue;
        }
        r.str("facepath", e.facepath);
        r.boolean("advblend", e.advblend);
        r.boolean("highres", e.highres);
        r.boolean("wrapar", e.wrapar);
        out.listAr.push_back(std::move(e));
    }
}

void read3d(const Value& list, Project& out)
{
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const Value& o = list[i];
        Entry3d e;
        EntryReader r(o, &e.present);
        // A 3D entry needs only a text name; every path and name besides it may be missing and
        // keeps its default.
        if (!o.IsObject() || !r.str("itemname", e.itemname)) {
            out.warnings.push_back(Refusal{QT_TRANSLATE_NOOP("ProjectFile", "3D entry %1: no name"), std::to_string(i), {}, 1});
            continue;
        }
        r.str("objpath", e.objpath);
        r.str("objname", e.objname);
        r.str("texpath", e.texpath);
        r.str("texname", e.texname);
        r.str("weightMapPath", e.weightMapPath);
        r.str("weightMapName", e.weightMapName);
        readTransform(r, e.transform);
        readParams(o, e.params);
        // "childs" that is missing or not an array leaves the entry without children and gives no
        // warning.
        if (has(o, "childs") && o["childs"].IsArray()) {
            for (const Value& h : o["childs"].GetArray()) {
                // A child keeps its place even when it cannot be read: children match sub-mesh
                // rows by position.
                EntryChild c;
                EntryReader cr(h, &c.present);
                // An unnamed child is still kept after the warning, which names the parent item
                // rather than the child's position.
                if (!h.IsObject() || !cr.str("itemname", c.itemname))
                    out.warnings.push_back(Refusal{QT_TRANSLATE_NOOP("ProjectFile", "3D item %1: a sub-mesh entry has no name"),
                                                   quotedName(e.itemname), {}, 1});
                cr.str("weightMapPath", c.weightMapPath);
                cr.str("weightMapName", c.weightMapName);
                cr.str("texpath", c.texpath);
                cr.str("texname", c.texname);
                cr.str("nodename", c.nodename);
                readTransform(cr, c.transform);
                // Params of a child are read only from an object; the other readers above fail on
                // a non-object on their own.
                if (h.IsObject())
                    readParams(h, c.params);
                readTriggers(cr, c.triggers);
                e.childs.push_back(std::move(c));
            }
        }
        out.list3d.push_back(std::move(e));
    }
}

void readAnim(const Value& list, Project& out)
{
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const Value& o = list[i];
        EntryAnim e;
        EntryReader r(o, &e.present);
        // Animation entries need no name; only an element that is not an object is left out.
        if (!o.IsObject()) {
            out.warnings.push_back(Refusal{QT_TRANSLATE_NOOP("ProjectFile", "animation entry %1 is not an object"),
                                           std::to_string(i), {}, 1});
            continue;
        }
        r.str("itemname", e.itemname);
        r.str("fbxName", e.fbxName);
        r.str("fbxPath", e.fbxPath);
        r.str("animName", e.animName);
        r.str("itemMesh", e.itemMesh);
        r.str("headNode", e.headNode);
        readTriggers(r, e.triggers);
        r.boolean("physical", e.physical);
        out.listAnim.push_back(std::move(e));
    }
}

void readSarvik(const Value& list, Project& out)
{
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const Value& o = list[i];
        EntrySarvik e;
        // Sarvik entries record no presence, unlike the other entry kinds.
        EntryReader r(o, nullptr);
        if (!o.IsObject()) {
            out.warnings.push_back(Refusal{QT_TRANSLATE_NOOP("ProjectFile", "Sarvik entry %1 is not an object"),
                                           std::to_string(i), {}, 1});
            continue;
        }
        r.str("itemname", e.itemname);
        r.str("texpath", e.texpath);
        out.listSarvik.push_back(std::move(e));
    }
}

// ---- writing ------------------------------------------------------------------------------

void key(Writer& w, const char* k)
{
    w.Key(k, static_cast<rapidjson::SizeType>(std::strlen(k)));
}
void str(Writer& w, const char* k, const std::string& v)
{
    key(w, k);
    w.String(v.c_str(), static_cast<rapidjson::SizeType>(v.size()));
}
void boolean(Writer& w, const char* k, bool v)
{
    key(w, k);
    w.Bool(v);
}
void integer(Writer& w, const char* k, std::int32_t v)
{
    key(w, k);
    w.Int(v);
}
// Writes the int32's bits as unsigned, so -1 becomes 4294967295; integer() maps it back through
// IsUint.
void unsig(Writer& w, const char* k, std::int32_t v)
{
    key(w, k);
    w.Uint(static_cast<std::uint32_t>(v));
}
void dbl(Writer& w, const char* k, float v)
{
    key(w, k);
    // The float is widened to double and written in rapidjson's shortest form for that double:
    // 0.1f comes out as 0.10000000149011612.
    w.Double(static_cast<double>(v));
}
void names(Writer& w, const char* k, const std::vector<std::string>& v)
{
    // The array is written even when empty, so reading it back marks the key as present.
    key(w, k);
    w.StartArray();
    for (const std::string& n : v)
        w.String(n.c_str(), static_cast<rapidjson::SizeType>(n.size()));
    w.EndArray();
}

void writeTransform(Writer& w, const Transform& t)
{
    const char* keys[9] = {"px", "py", "pz", "rx", "ry", "rz", "sx", "sy", "sz"};
    const float values[9] = {t.p[0], t.p[1], t.p[2], t.r[0], t.r[1], t.r[2], t.s[0], t.s[1], t.s[2]};
    for (int i = 0; i < 9; ++i)
        dbl(w, keys[i], values[i]);
}

void writeParams(Writer& w, const std::vector<Param>& params)
{
    // "param" is always written, also as an empty array, while the reader accepts its absence.
    key(w, "param");
    w.StartArray();
    for (const Param& p : params) {
        w.StartObject();
        str(w, "name", p.name);
        // The branches mirror readParams: only the value keys that match the flags are written,
        // then the three flags after them (key order does not matter when reading, which looks
        // keys up by name).
        if (p.isStr) {
            str(w, "value", p.strValue);
            str(w, "texpath", p.texPath);
        } else if (p.isColor) {
            dbl(w, "colorR", p.colorR);
            dbl(w, "colorG", p.colorG);
            dbl(w, "colorB", p.colorB);
        } else {
            dbl(w, "value", p.value);
        }
        boolean(w, "isTex", p.isTex);
        boolean(w, "isStr", p.isStr);
        boolean(w, "isColor", p.isColor);
        w.EndObject();
    }
    w.EndArray();
}

// The next nodes are not written here; write3d and the animation writer add "triggerNextNodes"
// right after.
void writeTriggers(Writer& w, const Triggers& t)
{
    dbl(w, "fps", t.fps);
    integer(w, "triggerstart", t.triggerStart);
    str(w, "startaction", t.startAction);
    boolean(w, "betriggered", t.beTriggered);
    boolean(w, "isactiveonce", t.isActiveOnce);
    boolean(w, "needkeepfaceaction", t.needKeepFaceAction);
    integer(w, "triggerend", t.triggerEnd);
    str(w, "endaction", t.endAction);
    integer(w, "looptype", t.loopType);
    integer(w, "loopcnt", t.loopCnt);
}

// Every field is written, defaults included, under the keys read2d looks for, so a written entry
// reads back with all its keys present.
void write2d(Writer& w, const Entry2d& e)
{
    w.StartObject();
    str(w, "itemname", e.itemname);
    str(w, "texpath", e.texpath);
    boolean(w, "flipHorizontal", e.flipHorizontal);
    boolean(w, "flipVertical", e.flipVertical);
    boolean(w, "isbackground", e.isbackground);
    boolean(w, "isbackground2", e.isbackground2);
    boolean(w, "isbackground3", e.isbackground3);
    boolean(w, "istrackhand", e.istrackhand);
    integer(w, "handact", e.handact);
    boolean(w, "isfullscreen", e.isfullscreen);
    boolean(w, "islandscape", e.islandscape);
    boolean(w, "enabledepthtest", e.enabledepthtest);
    boolean(w, "hightavo", e.hightavo);
    boolean(w, "betriggered", e.betriggered);
    boolean(w, "isactiveonce", e.isactiveonce);
    boolean(w, "keepratio", e.keepratio);
    dbl(w, "x", e.x);
    dbl(w, "y", e.y);
    dbl(w, "z", e.z);
    dbl(w, "w", e.w);
    dbl(w, "h", e.h);
    dbl(w, "fps", e.fps);
    integer(w, "rotationType", e.rotationType);
    integer(w, "triggerStart", e.triggerStart);
    integer(w, "triggerEnd", e.triggerEnd);
    integer(w, "loopType", e.loopType);
    integer(w, "loopcnt", e.loopcnt);
    str(w, "start_action", e.startAction);
    str(w, "end_action", e.endAction);
    boolean(w, "needtokeepfaceaction", e.needKeepFaceAction);
    integer(w, "nodetype", e.nodetype);
    integer(w, "childcnt", e.childcnt);
    names(w, "triggerNextNodes", e.next);
    w.EndObject();
}

void write3d(Writer& w, const Entry3d& e)
{
    w.StartObject();
    str(w, "itemname", e.itemname);
    str(w, "objpath", e.objpath);
    str(w, "objname", e.objname);
    str(w, "texpath", e.texpath);
    str(w, "texname", e.texname);
    str(w, "weightMapPath", e.weightMapPath);
    str(w, "weightMapName", e.weightMapName);
    writeTransform(w, e.transform);
    writeParams(w, e.params);
    // "childs" is left out when there are none; read3d then leaves the list empty, as it would for
    // an empty array.
    if (!e.childs.empty()) {
        key(w, "childs");
        w.StartArray();
        for (const EntryChild& c : e.childs) {
            w.StartObject();
            str(w, "itemname", c.itemname);
            str(w, "weightMapPath", c.weightMapPath);
            str(w, "weightMapName", c.weightMapName);
            str(w, "texpath", c.texpath);
            str(w, "texname", c.texname);
            writeTransform(w, c.transform);
            writeParams(w, c.params);
            writeTriggers(w, c.triggers);
            names(w, "triggerNextNodes", c.triggers.next);
            // nodename is written only when set; on reading, its absence leaves the default empty
            // name.
            if (!c.nodename.empty())
                str(w, "nodename", c.nodename);
            w.EndObject();
        }
        w.EndArray();
    }
    w.EndObject();
}

} // namespace

std::string Refusal::english() const
{
    // text is the untranslated source text; only the first place of each "%n" is replaced, from
    // the last argument down to the first.
    std::string out = text;
    const std::string* values[2] = {&arg1, &arg2};
    // With args 2 and text "the file names the project %1, not %2", %2 becomes arg2 first, then %1
    // becomes arg1; args 0 leaves the text as it is.
    for (int i = args; i-- > 0;) {
        const std::string place = "%" + std::to_string(i + 1);
        const std::size_t at = out.find(place);
        if (at != std::string::npos)
            out.replace(at, place.size(), *values[i]);
    }
    return mx::plainText(out);
}

bool parse(const std::string& bytes, Project& out, std::string* reason)
{
    Refusal refusal;
    // reason is written only on failure, in English; on success it keeps what the caller had
    // there.
    const bool ok = parse(bytes, out, &refusal);
    if (!ok && reason)
        *reason = refusal.english();
    return ok;
}

bool readFile(const std::string& path, Project& out, std::string* reason)
{
    Refusal refusal;
    const bool ok = readFile(path, out, &refusal);
    if (!ok && reason)
        *reason = refusal.english();
    return ok;
}

// Every refusal text below is translated under the context "ProjectFile" (app/resources/*.ts).
bool parse(const std::string& bytes, Project& out, Refusal* refusal)
{
    // Returns false so that each check below can be written as return fail(...); the refusal is
    // filled only when one was asked for.
    auto fail = [&](const char* text, const std::string& arg1 = std::string(), int args = 0) {
        if (refusal)
            *refusal = Refusal{text, arg1, std::string(), args};
        return false;
    };
    // out is reset first, so nothing of an earlier project stays; a refusal after some values were
    // read leaves out partly filled.
    out = Project();
    if (bytes.empty())
        return fail(QT_TRANSLATE_NOOP("ProjectFile", "the file is empty"));
    rapidjson::Document doc;
    const rapidjson::ParseResult parsed = mx::parseJson(bytes, doc);
    if (!parsed)
        return fail(QT_TRANSLATE_NOOP("ProjectFile", "the file is no valid JSON: %1"), mx::jsonErrorText(parsed), 1);
    if (!doc.IsObject())
        return fail(QT_TRANSLATE_NOOP("ProjectFile", "the file holds no JSON object"));
    EntryReader root(doc, nullptr);
    // A missing "projectname" and one that is not text get different refusals.
    if (!has(doc, "projectname"))
        return fail(QT_TRANSLATE_NOOP("ProjectFile", "the file has no \"projectname\""));
    if (!root.str("projectname", out.projectname))
        return fail(QT_TRANSLATE_NOOP("ProjectFile", "%1 is not a text"), quotedName("projectname"), 1);

    struct NumberKey { const char* key; std::int32_t* field; };
    const NumberKey numbers[] = {{"projecttype", &out.projecttype},
                                 {"bundletype", &out.bundletype},
                                 {"body", &out.body}};
    // These numbers are optional: a missing key keeps the Project default, but a present one that
    // is not a whole number refuses the file.
    for (const NumberKey& k : numbers) {
        if (has(doc, k.key) && !root.integer(k.key, *k.field))
            return fail(QT_TRANSLATE_NOOP("ProjectFile", "%1 is not a whole number"), quotedName(k.key), 1);
    }
    // hasBody follows the key's presence alone; its value was already checked above.
    out.hasBody = has(doc, "body");
    if (has(doc, "TexFormat")) {
        if (!root.integer("TexFormat", out.texFormat))
            return fail(QT_TRANSLATE_NOOP("ProjectFile", "%1 is not a whole number"), quotedName("TexFormat"), 1);
        out.hasTexFormat = true;
    }
    if (has(doc, "hostname")) {
        if (!root.str("hostname", out.hostname))
            return fail(QT_TRANSLATE_NOOP("ProjectFile", "%1 is not a text"), quotedName("hostname"), 1);
        out.hasHostname = true;
    }
    if (has(doc, "template")) {
        if (!root.str("template", out.templ))
            return fail(QT_TRANSLATE_NOOP("ProjectFile", "%1 is not a text"), quotedName("template"), 1);
        out.hasTemplate = true;
    }

    // Each list is optional, but a present one that is not an array refuses the whole file, while
    // bad entries inside it only add warnings. The lists are read in this order, so their warnings
    // come in this order too.
    struct ListKey { const char* key; bool* present; void (*read)(const Value&, Project&); };
    const ListKey lists[] = {{"2D", &out.has2d, read2d},
                             {"ARMesh", &out.hasAr, readAr},
                             {"3D", &out.has3d, read3d},
                             {"Anim", &out.hasAnim, readAnim},
                             {"Sarvik", &out.hasSarvik, readSarvik}};
    for (const ListKey& l : lists) {
        if (!has(doc, l.key))
            continue;
        if (!doc[l.key].IsArray())
            return fail(QT_TRANSLATE_NOOP("ProjectFile", "%1 is not a list"), quotedName(l.key), 1);
        *l.present = true;
        l.read(doc[l.key], out);
    }
    return true;
}

bool readFile(const std::string& path, Project& out, Refusal* refusal)
{
    // Through the door of the project's folder: no link out of it is followed, and a file over the
    // cap of project files is refused before it is read.
    std::error_code ec;
    // Made absolute and normalised so that its parent is the folder the FolderRoot is opened on;
    // if that fails, ec makes read false and the refusal has no reason.
    const std::filesystem::path file = std::filesystem::absolute(std::filesystem::path(toSlashPath(path)), ec).lexically_normal();
    std::string text, why;
    const bool read = !ec && mx::FolderRoot(file.parent_path().string()).readFile(file.string(), &text, &why,
                                                                                 mx::readCapOf(mx::ReadKind::Project));
    // An empty file is refused here with the read refusal, before parse would refuse it as empty.
    if (!read || text.empty()) {
        if (refusal)
            *refusal = why.empty() ? Refusal{QT_TRANSLATE_NOOP("ProjectFile", "the file cannot be read or is empty"), {}, {}, 0}
                                   : Refusal{QT_TRANSLATE_NOOP("ProjectFile", "the file cannot be read: %1"), why, {}, 1};
        return false;
    }
    if (!parse(text, out, refusal))
        return false;
    std::string folder, base, ext;
    // The name is compared with the file's base name without its extension: a file whose base is
    // "Demo" must hold "projectname" "Demo", else it is refused after a parse that succeeded.
    splitPath(path, folder, base, ext);
    if (out.projectname != base) {
        if (refusal)
            *refusal = Refusal{QT_TRANSLATE_NOOP("ProjectFile", "the file names the project %1, not %2"),
                               quotedName(out.projectname), quotedName(base), 2};
        return false;
    }
    return true;
}

std::string serialiseEntry(const Entry2d& entry)
{
    // Writes one 2D entry on its own in the same form it has inside the project file.
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    write2d(w, entry);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string serialise(const Project& p)
{
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    str(w, "projectname", p.projectname);
    // Written as unsigned (see unsig); "hostname" and "template" are always written, so a saved
    // file read back sets hasHostname and hasTemplate.
    unsig(w, "projecttype", p.projecttype);
    unsig(w, "bundletype", p.bundletype);
    str(w, "hostname", p.hostname);
    str(w, "template", p.templ);
    unsig(w, "body", p.body);
    // "2D" is always written, even empty; the other lists only when they have entries, which parse
    // accepts as absent.
    key(w, "2D");
    w.StartArray();
    for (const Entry2d& e : p.list2d)
        write2d(w, e);
    w.EndArray();
    if (!p.listAr.empty()) {
        key(w, "ARMesh");
        w.StartArray();
        for (const EntryAr& e : p.listAr) {
            w.StartObject();
            str(w, "itemname", e.itemname);
            str(w, "texpath", e.texpath);
            str(w, "facepath", e.facepath);
            boolean(w, "advblend", e.advblend);
            boolean(w, "highres", e.highres);
            boolean(w, "wrapar", e.wrapar);
            w.EndObject();
        }
        w.EndArray();
    }
    if (!p.list3d.empty()) {
        key(w, "3D");
        w.StartArray();
        for (const Entry3d& e : p.list3d)
            write3d(w, e);
        w.EndArray();
    }
    if (!p.listAnim.empty()) {
        key(w, "Anim");
        w.StartArray();
        for (const EntryAnim& e : p.listAnim) {
            w.StartObject();
            str(w, "itemname", e.itemname);
            str(w, "fbxName", e.fbxName);
            str(w, "fbxPath", e.fbxPath);
            str(w, "animName", e.animName);
            str(w, "itemMesh", e.itemMesh);
            str(w, "headNode", e.headNode);
            writeTriggers(w, e.triggers);
            boolean(w, "physical", e.physical);
            names(w, "triggerNextNodes", e.triggers.next);
            w.EndObject();
        }
        w.EndArray();
    }
    if (!p.listSarvik.empty()) {
        key(w, "Sarvik");
        w.StartArray();
        for (const EntrySarvik& e : p.listSarvik) {
            w.StartObject();
            str(w, "itemname", e.itemname);
            str(w, "texpath", e.texpath);
            w.EndObject();
        }
        w.EndArray();
    }
    // TexFormat is always written, last, so a saved file read back sets hasTexFormat.
    integer(w, "TexFormat", p.texFormat);
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace mxproj
