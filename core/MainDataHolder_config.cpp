// The editor configuration (data/config/mxconfig.json) and the face-action lists
// (data/tools/actions.json, actions_en.json).
#include "core/MainDataHolder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Helpers.h"
#include "core/JsonParse.h"

namespace fs = std::filesystem;

namespace {

/// Reads a whole file; false when it cannot be opened.
bool readText(const std::string &path, std::string &text)
{
    std::ifstream in(toSlashPath(path), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return !in.bad();
}

/// Parses a whole file into doc; false when the file is missing or does not parse.
bool parseFile(const std::string &path, rapidjson::Document &doc)
{
    std::string text;
    if (!readText(path, text)) {
        doc.SetNull();
        return false;
    }
    const rapidjson::ParseResult parsed = mx::parseJson(text, doc);
    if (parsed.IsError()) {
        std::printf("%s: %s\n", path.c_str(), mx::jsonErrorText(parsed).c_str());
        return false;
    }
    return true;
}

/// Writes bytes to a temporary file beside path and renames it over path, so that a failed
/// write never leaves a truncated configuration.
bool writeFileAtomically(const std::string &path, const std::string &bytes)
{
    const std::string target = toSlashPath(path);
    const std::string tmp = target + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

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

bool MainDataHolder::loadConfig()
{
    std::printf("MainDataHolder::loadConfig begin\n");
    const std::string path = joinPath(m_dataPath, "config/mxconfig.json");
    std::printf("mxconfigfile:%s\n", path.c_str());

    if (!parseFile(path, m_configDoc) || !m_configDoc.IsObject()) {
        std::printf("\nERROR!!!!!\n");
        std::printf("your mxconfig json file is invalid\n");
        return false;
    }

    auto url = m_configDoc.FindMember("g_avixCreatorUrl");
    if (url != m_configDoc.MemberEnd()) {
        if (!url->value.IsString()) {
            std::printf("\nERROR!!!!!\n");
            return false;
        }
        std::printf("avixCreatorUrl:%s\n", url->value.GetString());
        g_avixCreatorUrl.assign(url->value.GetString(), url->value.GetStringLength());
    }

    auto pc = m_configDoc.FindMember("ProjectConfig");
    if (pc != m_configDoc.MemberEnd()) {
        const rapidjson::Value &cfg = pc->value;
        if (!cfg.IsObject()) {
            std::printf("\nERROR!!!!!\n");
            return false;
        }
        readInt(cfg, "ProjectType", m_projectType);
        readInt(cfg, "BodyType", m_bodyType);
        readInt(cfg, "BundleType", m_bundleType);
        auto name = cfg.FindMember("TemplateName");
        if (name != cfg.MemberEnd() && name->value.IsString())
            m_templateName.assign(name->value.GetString(), name->value.GetStringLength());
    }

    m_configLoaded = true;
    std::printf("MainDataHolder::loadConfig end\n");
    return true;
}

bool MainDataHolder::saveConfig()
{
    std::printf("MainDataHolder::saveConfig begin\n");
    const std::string path = joinPath(m_dataPath, "config/mxconfig.json");
    std::printf("mxconfigfile:%s\n", path.c_str());

    // Re-read so that every member of the file is written back unchanged. A file that no
    // longer reads is left alone.
    if (!parseFile(path, m_configDoc) || !m_configDoc.IsObject()) {
        std::printf("\nERROR!!!!!\n");
        std::printf("your mxconfig json file is invalid\n");
        return false;
    }

    for (auto m = m_configDoc.MemberBegin(); m != m_configDoc.MemberEnd(); ++m)
        std::printf("Type of member %s is %s\n", m->name.GetString(), jsonTypeName(m->value.GetType()));

    auto pc = m_configDoc.FindMember("ProjectConfig");
    if (pc != m_configDoc.MemberEnd()) {
        rapidjson::Value &cfg = pc->value;
        if (!cfg.IsObject()) {
            std::printf("\nERROR!!!!!\n");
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
        if (name != cfg.MemberEnd())
            name->value.SetString(m_templateName.c_str(),
                                  static_cast<rapidjson::SizeType>(m_templateName.size()),
                                  m_configDoc.GetAllocator());
    }

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    m_configDoc.Accept(writer);
    if (!writeFileAtomically(path, std::string(buffer.GetString(), buffer.GetSize()))) {
        std::printf("can not write %s\n", path.c_str());
        return false;
    }
    std::printf("MainDataHolder::saveConfig end\n");
    return true;
}

bool MainDataHolder::loadFaceActions()
{
    std::printf("MainDataHolder::loadFaceActions begin\n");
    const std::string path =
        joinPath(m_dataPath, m_language == 1 ? "tools/actions.json" : "tools/actions_en.json");
    std::printf("actionfile:%s\n", path.c_str());

    if (!parseFile(path, m_actionsDoc) || !m_actionsDoc.IsObject()
        || !m_actionsDoc.HasMember("actions")) {
        m_faceActions.SetNull();
        std::printf("\nERROR!!!!!\n");
        std::printf("your action json file is invalid\n");
        return false;
    }

    // Two forms exist: a list of names, or a list of {"name", "condition"} objects. Both are
    // kept in the object form; a bare name gets a condition that never holds.
    const rapidjson::Value &actions = m_actionsDoc["actions"];
    {
        // Start from a fresh document so repeated loads do not pile up in one allocator.
        rapidjson::Document fresh;
        fresh.Swap(m_faceActions);
    }
    rapidjson::SizeType count = 0;
    if (actions.IsArray()) {
        m_faceActions.SetArray();
        auto &alloc = m_faceActions.GetAllocator();
        for (const rapidjson::Value &entry : actions.GetArray()) {
            rapidjson::Value name, condition;
            if (entry.IsString()) {
                name.SetString(entry.GetString(), entry.GetStringLength(), alloc);
                condition.SetString("false", alloc);
            } else if (entry.IsObject()) {
                auto n = entry.FindMember("name");
                if (n == entry.MemberEnd() || !n->value.IsString()) {
                    std::printf("face action without a name skipped\n");
                    continue;
                }
                name.SetString(n->value.GetString(), n->value.GetStringLength(), alloc);
                auto c = entry.FindMember("condition");
                if (c != entry.MemberEnd() && c->value.IsString())
                    condition.SetString(c->value.GetString(), c->value.GetStringLength(), alloc);
                else
                    condition.SetString("false", alloc);
            } else {
                std::printf("face action of an unknown form skipped\n");
                continue;
            }
            rapidjson::Value obj(rapidjson::kObjectType);
            obj.AddMember("name", name, alloc);
            obj.AddMember("condition", condition, alloc);
            m_faceActions.PushBack(obj, alloc);
        }
        count = m_faceActions.Size();
    }

    if (m_faceActions.IsArray() && count > 0) {
        std::printf("MainDataHolder::loadFaceActions end\n");
        return true;
    }
    std::printf("\nERROR!!!!!\n");
    std::printf("your action rule:%d\n", static_cast<int>(count));
    return false;
}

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
