// The editor configuration (data/config/mxconfig.json) and the face-action lists
// (data/tools/actions.json, actions_en.json).
#include "core/MainDataHolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Helpers.h"
#include "platform/io/JsonParse.h"
#include "core/Log.h"
#include "core/ProjectReads.h"
#include "core/SafeWrite.h"
#include "platform/os/Reason.h"


namespace {

/// cause as a reason about the settings file path.
std::string aboutFile(const std::string &path, const std::string &cause)
{
    // The returned text names path and carries cause, so every error stored in m_configError names
    // the settings file along with the reason.
    return mx::Reason(mx::reasons::Within).arg(path).argCarried(cause);
}

/// Parses a whole file into doc; false with the reason (naming the file and the cause) when the
/// file cannot be read, does not parse or holds no JSON object.
bool parseFile(const std::string &path, rapidjson::Document &doc, std::string &reason)
{
    // Three failures are told apart: an unreadable file, a parse error, and a top-level value that
    // is not an object. Only the first sets doc to null.
    std::string text;
    // The door's reason names the file and why it was not read (missing, a folder, too large).
    if (!mx::readFileCapped(toSlashPath(path), &text, &reason, mx::readCapOf(mx::ReadKind::Json))) {
        doc.SetNull();
        mxTrace("%s\n", mx::plainText(reason).c_str());
        return false;
    }
    const rapidjson::ParseResult parsed = mx::parseJson(text, doc);
    if (parsed.IsError()) {
        reason = aboutFile(path, mx::jsonErrorText(parsed));
        mxTrace("%s\n", mx::plainText(reason).c_str());
        return false;
    }
    if (!doc.IsObject()) {
        reason = aboutFile(path, mx::Reason(mx::reasons::SettingsNoObject));
        return false;
    }
    return true;
}

// Indexes by rapidjson::Type's numeric order, kNullType 0 to kNumberType 6: kStringType, for
// example, is 5 and gives "String".
const char *jsonTypeName(rapidjson::Type t)
{
    static const char *const names[] = {"Null", "False", "True", "Object", "Array", "String", "Number"};
    const int i = static_cast<int>(t);
    return i >= 0 && i < 7 ? names[i] : "Unknown";
}

/// Reads an integer member when present with an integer value; otherwise leaves out unchanged.
void readInt(const rapidjson::Value &obj, const char *key, std::int32_t &out)
{
    auto it = obj.FindMember(key);
    if (it != obj.MemberEnd() && it->value.IsInt())
        out = it->value.GetInt();
}

} // namespace

// Settings the file leaves out keep their current values, so loading after resetState yields the
// defaults for them. m_configLoaded is set only on success and is not cleared by a failure.
bool MainDataHolder::loadConfig()
{
    mxTrace("MainDataHolder::loadConfig begin\n");
    const std::string path = joinPath(m_dataPath, "config/mxconfig.json");
    mxTrace("mxconfigfile:%s\n", path.c_str());

    m_configError.clear();
    if (!parseFile(path, m_configDoc, m_configError)) {
        mxTrace("\nERROR!!!!!\n");
        mxTrace("your mxconfig json file is invalid\n");
        return false;
    }

    // A missing URL member keeps the current g_avixCreatorUrl; a non-string one fails the whole
    // load.
    auto url = m_configDoc.FindMember("g_avixCreatorUrl");
    if (url != m_configDoc.MemberEnd()) {
        if (!url->value.IsString()) {
            m_configError = aboutFile(path, mx::Reason(mx::reasons::SettingsNotString).arg("g_avixCreatorUrl"));
            mxTrace("\nERROR!!!!!\n");
            return false;
        }
        mxTrace("avixCreatorUrl:%s\n", url->value.GetString());
        g_avixCreatorUrl.assign(url->value.GetString(), url->value.GetStringLength());
    }

    // The URL is already applied by the time a non-object ProjectConfig fails the load here.
    auto pc = m_configDoc.FindMember("ProjectConfig");
    if (pc != m_configDoc.MemberEnd()) {
        const rapidjson::Value &cfg = pc->value;
        if (!cfg.IsObject()) {
            m_configError = aboutFile(path, mx::Reason(mx::reasons::SettingsNotObject).arg("ProjectConfig"));
            mxTrace("\nERROR!!!!!\n");
            return false;
        }
        readInt(cfg, "ProjectType", m_projectType);
        readInt(cfg, "BodyType", m_bodyType);
        readInt(cfg, "BundleType", m_bundleType);
        // A non-string TemplateName is skipped silently, unlike a non-object ProjectConfig.
        auto name = cfg.FindMember("TemplateName");
        if (name != cfg.MemberEnd() && name->value.IsString())
            m_templateName.assign(name->value.GetString(), name->value.GetStringLength());
    }

    m_configLoaded = true;
    mxTrace("MainDataHolder::loadConfig end\n");
    return true;
}

// Re-reading replaces m_configDoc, so changes made to it in memory are lost; only the four project
// settings are written from members. Example: a file holding {"ProjectConfig":{"ProjectType":1}}
// with m_projectType 4 is written back as {"ProjectConfig":{"ProjectType":4}}, with no BodyType
// added.
bool MainDataHolder::saveConfig()
{
    mxTrace("MainDataHolder::saveConfig begin\n");
    const std::string path = joinPath(m_dataPath, "config/mxconfig.json");
    mxTrace("mxconfigfile:%s\n", path.c_str());

    // Re-read so that every member of the file is written back unchanged. A file that no
    // longer reads is left alone.
    m_configError.clear();
    if (!parseFile(path, m_configDoc, m_configError)) {
        mxTrace("\nERROR!!!!!\n");
        mxTrace("your mxconfig json file is invalid\n");
        return false;
    }

    // JSON object keys are always strings, so GetString on each member name is valid.
    for (auto m = m_configDoc.MemberBegin(); m != m_configDoc.MemberEnd(); ++m)
        mxTrace("Type of member %s is %s\n", m->name.GetString(), jsonTypeName(m->value.GetType()));

    auto pc = m_configDoc.FindMember("ProjectConfig");
    if (pc != m_configDoc.MemberEnd()) {
        rapidjson::Value &cfg = pc->value;
        if (!cfg.IsObject()) {
            m_configError = aboutFile(path, mx::Reason(mx::reasons::SettingsNotObject).arg("ProjectConfig"));
            mxTrace("\nERROR!!!!!\n");
            return false;
        }
        // Only members the file already holds are written; none is added.
        auto setInt = [&cfg](const char *key, std::int32_t value) {
            auto it = cfg.FindMember(key);
            if (it != cfg.MemberEnd())
                it->value.SetInt(value);
        };
        setInt("ProjectType", m_projectType);
        setInt("BodyType", m_bodyType);
        setInt("BundleType", m_bundleType);
        auto name = cfg.FindMember("TemplateName");
        // SetString with the allocator copies the text into m_configDoc, so the member does not
        // depend on m_templateName's buffer.
        if (name != cfg.MemberEnd())
            name->value.SetString(m_templateName.c_str(),
                                  static_cast<rapidjson::SizeType>(m_templateName.size()),
                                  m_configDoc.GetAllocator());
    }

    rapidjson::StringBuffer buffer;
    // A plain Writer emits compact JSON: the saved file loses any indentation but keeps its member
    // order.
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    m_configDoc.Accept(writer);
    std::string writeError;
    if (!mx::writeFileSafely(toSlashPath(path), std::string(buffer.GetString(), buffer.GetSize()),
                             false, &writeError)) {
        // A write error that already names the file is kept as it is; any other is wrapped by
        // aboutFile, so the path appears once.
        m_configError = mx::reasonNamesFile(writeError, path) ? writeError : aboutFile(path, writeError);
        mxTrace("can not write %s\n", path.c_str());
        return false;
    }
    mxTrace("MainDataHolder::saveConfig end\n");
    return true;
}

// m_language 1 reads actions.json; 0, 2 and any other value read actions_en.json.
bool MainDataHolder::loadFaceActions()
{
    mxTrace("MainDataHolder::loadFaceActions begin\n");
    const std::string path =
        joinPath(m_dataPath, m_language == 1 ? "tools/actions.json" : "tools/actions_en.json");
    mxTrace("actionfile:%s\n", path.c_str());

    m_configError.clear();
    const bool parsed = parseFile(path, m_actionsDoc, m_configError);
    // A file that parses but lacks "actions" gets its own reason. The check below then fails both
    // cases and nulls m_faceActions, so faceActionList returns nothing.
    if (parsed && !m_actionsDoc.HasMember("actions"))
        m_configError = aboutFile(path, mx::Reason(mx::reasons::SettingsNoActions));
    if (!parsed || !m_actionsDoc.HasMember("actions")) {
        m_faceActions.SetNull();
        mxTrace("\nERROR!!!!!\n");
        mxTrace("your action json file is invalid\n");
        return false;
    }

    // Two forms exist: a list of names, or a list of {"name", "condition"} objects. Both are
    // kept in the object form; a bare name gets a condition that never holds.
    const rapidjson::Value &actions = m_actionsDoc["actions"];
    {
        // Start from a fresh document so repeated loads do not pile up in one allocator.
        rapidjson::Document fresh;
        // The swap moves the old list into fresh, which frees it at the end of the block and
        // leaves m_faceActions null. A non-array "actions" therefore keeps it null with count 0.
        fresh.Swap(m_faceActions);
    }
    rapidjson::SizeType count = 0;
    if (actions.IsArray()) {
        m_faceActions.SetArray();
        auto &alloc = m_faceActions.GetAllocator();
        // Example: ["smile", {"name":"blink","condition":"x>1"}, 5, {"condition":"y"}] yields
        // smile with "false" and blink with "x>1". The number and the nameless object are skipped,
        // so count is 2.
        for (const rapidjson::Value &entry : actions.GetArray()) {
            rapidjson::Value name, condition;
            if (entry.IsString()) {
                name.SetString(entry.GetString(), entry.GetStringLength(), alloc);
                condition.SetString("false", alloc);
            } else if (entry.IsObject()) {
                auto n = entry.FindMember("name");
                if (n == entry.MemberEnd() || !n->value.IsString()) {
                    mxTrace("face action without a name skipped\n");
                    continue;
                }
                name.SetString(n->value.GetString(), n->value.GetStringLength(), alloc);
                auto c = entry.FindMember("condition");
                if (c != entry.MemberEnd() && c->value.IsString())
                    condition.SetString(c->value.GetString(), c->value.GetStringLength(), alloc);
                else
                    condition.SetString("false", alloc);
            } else {
                mxTrace("face action of an unknown form skipped\n");
                continue;
            }
            rapidjson::Value obj(rapidjson::kObjectType);
            obj.AddMember("name", name, alloc);
            obj.AddMember("condition", condition, alloc);
            m_faceActions.PushBack(obj, alloc);
        }
        count = m_faceActions.Size();
    }

    // When every entry is skipped, m_faceActions stays an empty array, count is 0 and the load
    // fails with the no-face-action reason.
    if (m_faceActions.IsArray() && count > 0) {
        mxTrace("MainDataHolder::loadFaceActions end\n");
        return true;
    }
    m_configError = aboutFile(path, mx::Reason(mx::reasons::SettingsNoFaceAction));
    mxTrace("\nERROR!!!!!\n");
    mxTrace("your action rule:%d\n", static_cast<int>(count));
    return false;
}

// Entries without a string name are skipped, and a missing condition gives an empty string, though
// loadFaceActions always writes one.
std::vector<FaceAction> MainDataHolder::faceActionList() const
{
    std::vector<FaceAction> list;
    if (!m_faceActions.IsArray())
        return list;
    for (const rapidjson::Value &entry : m_faceActions.GetArray()) {
        if (!entry.IsObject())
            continue;
        auto n = entry.FindMember("name");
        auto c = entry.FindMember("condition");
        if (n == entry.MemberEnd() || !n->value.IsString())
            continue;
        FaceAction a;
        a.name.assign(n->value.GetString(), n->value.GetStringLength());
        if (c != entry.MemberEnd() && c->value.IsString())
            a.condition.assign(c->value.GetString(), c->value.GetStringLength());
        list.push_back(std::move(a));
    }
    return list;
}
