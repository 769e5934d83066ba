/*
 * Turns template annotation lines into parameter records. findTemplateAnnotations scans the text
 * for "@gparam"/"@mparam" lines and yields each one's kind letter, name and rest of line. The
 * TemplateParam constructor parses that rest as JSON and fills in the range, type, default, colour
 * and texture flag. A slider takes a numeric default, other types take a string default, and a
 * colour without a usable default reads three channel numbers instead.
 */
#include "core/TemplateParam.h"
#include "platform/io/JsonParse.h"
#include "core/Log.h"

#include <cstdio>

#include <rapidjson/document.h>

namespace {

bool isNameChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

TemplateParam::TemplateParam(const std::string &kind, const std::string &name, const std::string &text)
    : m_kind(kind), m_paramName(name), m_jsonText(text)
{
    rapidjson::Document doc;
    mx::parseJson(text, doc);
    // A broken or non-object annotation still gives a record: the attribute panel shows it
    // as a plain text field with the defaults.
    if (doc.HasParseError() || !doc.IsObject())
        return;

    // A key that is missing or not a number leaves out unchanged, so the header defaults stay.
    auto number = [&doc](const char *key, float &out) {
        auto it = doc.FindMember(key);
        if (it != doc.MemberEnd() && it->value.IsNumber())
            out = static_cast<float>(it->value.GetDouble());
    };

    number("min", m_min);
    number("max", m_max);

    auto type = doc.FindMember("type");
    if (type != doc.MemberEnd() && type->value.IsString())
        m_paramType.assign(type->value.GetString(), type->value.GetStringLength());
    m_isColor = false;
    // A slider is numeric even when it has no default.
    const bool slider = m_paramType == "slider";
    if (slider)
        m_isStr = false;

    // A default of the wrong JSON type counts as absent.
    auto def = doc.FindMember("default_value");
    bool haveDefault = false;
    if (def != doc.MemberEnd()) {
        if (slider && def->value.IsNumber()) {
            m_value = static_cast<float>(def->value.GetDouble());
            m_isStr = false;
            haveDefault = true;
        } else if (!slider && def->value.IsString()) {
            m_strValue.assign(def->value.GetString(), def->value.GetStringLength());
            m_isStr = true;
            haveDefault = true;
        }
    }
    // Colour channels are read only without a matching default_value: type "color" with a string
    // default keeps m_isStr true and m_isColor false.
    if (!haveDefault && m_paramType == "color") {
        number("default_r", m_colorR);
        number("default_g", m_colorG);
        number("default_b", m_colorB);
        m_isColor = true;
        m_isStr = false;
    }

    auto isTex = doc.FindMember("isTex");
    // Any nonzero number counts as true, so 2 gives true; a non-number leaves false.
    if (isTex != doc.MemberEnd() && isTex->value.IsNumber())
        m_isTex = isTex->value.GetDouble() != 0.0;

    mxTrace("name:%s min:%f max%f valuef:%f values:%s\n", m_paramName.c_str(), m_min, m_max,
            m_value, m_strValue.c_str());
}

std::vector<TemplateAnnotation> findTemplateAnnotations(const std::string &text)
{
    std::vector<TemplateAnnotation> out;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const size_t at = text.find('@', i);
        if (at == std::string::npos)
            break;
        // Scanning resumes just past this '@', so in "@@gparam x" the second '@' still matches.
        i = at + 1;
        size_t p = at + 1;
        if (p >= n || (text[p] != 'g' && text[p] != 'm'))
            continue;
        const char kind = text[p++];
        if (text.compare(p, 5, "param") != 0)
            continue;
        p += 5;
        // At least one blank must follow, so "@gparamx" is skipped.
        if (p >= n || !isBlank(text[p]))
            continue;
        while (p < n && isBlank(text[p]))
            ++p;
        const size_t nameBegin = p;
        while (p < n && isNameChar(text[p]))
            ++p;
        if (p == nameBegin)
            continue;
        const size_t nameEnd = p;
        while (p < n && isBlank(text[p]))
            ++p;
        // The rest keeps its trailing blanks and may be empty.
        const size_t restBegin = p;
        while (p < n && text[p] != '\n' && text[p] != '\r')
            ++p;
        out.push_back({std::string(1, kind), text.substr(nameBegin, nameEnd - nameBegin),
                       text.substr(restBegin, p - restBegin)});
        i = p;
    }
    return out;
}
