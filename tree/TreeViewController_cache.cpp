// The template parameter cache: the template's parameter file with the project's slider values
// as defaults.
#include "tree/TreeViewController.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QTreeWidget>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Item.h"
#include "platform/io/JsonParse.h"
#include "core/MainDataHolder.h"
#include "core/SafeWrite.h"
#include "core/TemplateParam.h"
#include "core/Log.h"

namespace fs = std::filesystem;

namespace {

/// The last numeric value of the parameter among records; -1 when none.
void lastValue(const std::vector<TemplateParam>& records, const std::string& name, float& value)
{
    // Every record is scanned without stopping, so the last numeric match wins: records holding
    // 0.2 and then 0.7 for the same name give 0.7. With no match, value is never written, which is
    // how the caller's starting -1 reads as "not found".
    for (const TemplateParam& p : records) {
        if (p.m_paramName != name)
            continue;
        if (p.m_isColor) {
            mxTrace("save color %f,%f,%f\n", p.m_colorR, p.m_colorG, p.m_colorB);
            continue;
        }
        if (p.m_isStr)
            continue;
        value = p.m_value;
    }
}

} // namespace

void TreeViewController::onSaveTemplateCache()
{
    auto holder = MainDataHolder::getInstance();
    // A template whose name contains "animation" anywhere gets no cache at all.
    if (holder->m_templateName.find("animation") != std::string::npos)
        return;
    const std::string param = holder->m_paramFile;
    mxTrace("%s\n", param.c_str());
    if (param.empty())
        return;
    // A parameter path that already contains ".cache" is taken as the cache itself and rewritten
    // in place.
    std::string cache = param;
    if (param.find(".cache") == std::string::npos) {
        cache = param + ".cache";
        std::error_code ec;
        // The copy seeds the cache only when the parameter file exists and nothing is at the cache
        // path yet; symlink_status makes a dangling link count as present. The error_code
        // overloads keep filesystem failures from throwing.
        if (fs::exists(param, ec) && !fs::exists(fs::symlink_status(cache, ec)))
            mx::copyFileSafely(param, cache);
    }

    // Current values from the 3D rows: "Global Params" for global parameters, each other row's
    // first sub-mesh for model parameters.
    std::vector<const std::vector<TemplateParam>*> globalRecords;
    // These hold pointers into the items' own parameter vectors, so the rows must not change while
    // the cache is being written.
    std::vector<const std::vector<TemplateParam>*> modelRecords;
    if (QTreeWidgetItem* g = groupRow(m_group3D)) {
        for (int i = 0; i < g->childCount(); ++i) {
            QTreeWidgetItem* r = g->child(i);
            auto* it = dynamic_cast<Item_3d*>(itemOf(r));
            if (!it)
                continue;
            if (it->getName() == "Global Params") {
                globalRecords.push_back(&it->m_params);
            } else if (r->childCount() > 0) {
                if (auto* sub = dynamic_cast<Item_3d*>(itemOf(r->child(0))))
                    modelRecords.push_back(&sub->m_params);
            }
        }
    }

    // A cache that cannot be opened leaves the stream false, so the loop below never runs.
    std::ifstream in(cache, std::ios::binary);
    std::ostringstream out;
    std::string line;
    while (in && std::getline(in, line)) {
        // The carriage return is stripped before scanning and restored on output, so CRLF files
        // keep their line endings.
        bool cr = !line.empty() && line.back() == '\r';
        if (cr)
            line.pop_back();
        // The same linear scanner as the template reader: long lines cost no stack.
        const std::vector<TemplateAnnotation> found = findTemplateAnnotations(line);
        if (!found.empty()) {
            // Only the first annotation on a line is considered.
            const TemplateAnnotation& m = found.front();
            float x = -1.0f;
            // Kind "g" searches the global rows and any other kind searches the model rows; x
            // carries over between rows, so the last row holding the parameter wins.
            for (const auto* records : m.kind == "g" ? globalRecords : modelRecords)
                lastValue(*records, m.name, x);
            // -1 is the "not found" marker, so a parameter whose value is exactly -1 leaves the
            // line as the file has it.
            if (x != -1.0f) {
                rapidjson::Document doc;
                // A description that does not parse is kept as it stands.
                if (mx::parseJson(m.text, doc)) {
                    // Only a slider description gets its default_value replaced, but every parsed
                    // description is written back through the compact writer.
                    if (doc.IsObject() && doc.HasMember("default_value") && doc.HasMember("type") &&
                        doc["type"].IsString() && std::string(doc["type"].GetString()) == "slider")
                        doc["default_value"].SetDouble(static_cast<double>(x));
                    rapidjson::StringBuffer buffer;
                    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
                    doc.Accept(writer);
                    // Only the first occurrence of the description text in the line is replaced.
                    const std::size_t at = line.find(m.text);
                    if (at != std::string::npos && !m.text.empty())
                        line.replace(at, m.text.size(), buffer.GetString());
                }
            }
        }
        out << line << (cr ? "\r\n" : "\n");
    }
    in.close();
    std::string error;
    // A failed write is only traced; the caller is not told.
    if (!mx::writeFileSafely(cache, out.str(), false, &error))
        mxTrace("template cache not written: %s\n", error.c_str());
}
