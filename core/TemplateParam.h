#pragma once

#include <string>
#include <vector>

/// One tunable parameter of a 3D effect or avatar component, read from the JSON text of a
/// template annotation line ("@gparam name {...}" or "@mparam name {...}").
/// Records are plain values: the holder keeps the template's lists, every 3D item its own copies.
class TemplateParam
{
public:
    TemplateParam() = default;
    /// Builds a record from the kind letter ("g" or "m"), the parameter name and the JSON text
    /// that follows the name. A text that does not parse as one JSON object leaves the defaults.
    TemplateParam(const std::string &kind, const std::string &name, const std::string &text);

    std::string m_kind;
    std::string m_paramType;
    std::string m_paramName;
    std::string m_jsonText;
    float m_min = 0.0f;
    float m_max = 0.0f;
    float m_sliderMin = 0.0f;
    float m_sliderMax = 1000000.0f;
    float m_sliderPos = 0.0f;
    float m_value = 0.0f;
    std::string m_strValue;
    bool m_isStr = true;
    bool m_isTex = false;
    bool m_isColor = false;
    float m_colorR = 0.0f;
    float m_colorG = 0.0f;
    float m_colorB = 0.0f;
    std::string m_texPath;
};

/// One annotation found in a template file: the kind letter, the name and the rest of the line.
struct TemplateAnnotation
{
    std::string kind;
    std::string name;
    std::string text;
};

/// Finds every annotation "@" [gm] "param" [ \t]+ name [ \t]* rest-of-line in text, in order.
/// The name is [0-9a-zA-Z_]+; the rest ends before the next '\n' or '\r'. A linear scan: lines of
/// any length are fine.
std::vector<TemplateAnnotation> findTemplateAnnotations(const std::string &text);
