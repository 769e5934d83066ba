// Template parameter files: the "@gparam" / "@mparam" annotation lines of the current
// template's script (or of an Avix component's parameter file).
#include "core/MainDataHolder.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/Helpers.h"
#include "core/Log.h"

namespace {

/// Parameter files of the Avix components 0..7 (5, anim, has none of its own).
const char *const kAvixParamFiles[] = {
    "/tools/avix_template/hair_param.txt",
    "/tools/avix_template/glasses_param.txt",
    "/tools/avix_template/clothes_param.txt",
    "/tools/avix_template/body_param.txt",
    "/tools/avix_template/hat_param.txt",
    nullptr,
    "/tools/avix_template/decoration_param.txt",
    "/tools/avix_template/facebeauty_param.txt",
};

} // namespace

std::string MainDataHolder::chooseParamFile() const
{
    if (m_projectType == ProjectType_Avix) {
        if (m_bundleType >= 0 && m_bundleType < 8 && kAvixParamFiles[m_bundleType])
            return m_dataPath + kAvixParamFiles[m_bundleType];
        return m_3dScriptPath;
    }
    return m_templatePath + "/3d_script.js";
}

bool MainDataHolder::parseTemplate()
{
    m_globalParams.clear();
    m_modelParams.clear();
    mxTrace("\nMainDataHolder::parseTemplate\n");

    m_paramFile = chooseParamFile();
    if (m_useCache) {
        if (fileExists(m_paramFile + ".cache") && m_paramFile.find(".cache") == std::string::npos)
            m_paramFile += ".cache";
        else
            mxTrace("config fine do not exist!\n");
    }
    mxTrace("template path:%s\n", m_paramFile.c_str());

    // A file that cannot be opened reads as an empty text: no parameters.
    std::string text;
    {
        std::ifstream in(toSlashPath(m_paramFile), std::ios::binary);
        if (in) {
            std::ostringstream ss;
            ss << in.rdbuf();
            text = ss.str();
        }
    }

    for (const TemplateAnnotation &a : findTemplateAnnotations(text)) {
        TemplateParam param(a.kind, a.name, a.text);
        if (a.kind == "g")
            m_globalParams.push_back(std::move(param));
        else
            m_modelParams.push_back(std::move(param));
        mxTrace("%s %s %s\n", a.kind.c_str(), a.name.c_str(), a.text.c_str());
    }

    // A texture's default file lies beside the parameter file.
    std::string dir, name, ext;
    splitPath(m_paramFile, dir, name, ext);
    for (std::vector<TemplateParam> *list : {&m_globalParams, &m_modelParams}) {
        for (TemplateParam &p : *list) {
            if (p.m_paramType == "texture")
                p.m_texPath = dir + p.m_strValue;
        }
    }

    mxTrace(" MainDataHolder::parseTemplate end\n");
    return true;
}
