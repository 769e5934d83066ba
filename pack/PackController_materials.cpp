#include "pack/PackController.h"

#include "core/gui/GuiThread.h"
#include "core/Helpers.h"
#include "core/SafeWrite.h"
#include "core/ImageBuffer.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/gui/ReasonText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool isTexture(const TemplateParam &p)
{
    return p.m_paramType == "texture";
}

bool textureFileExists(const TemplateParam &p)
{
    std::error_code ec;
    return !p.m_texPath.empty() && fs::is_regular_file(toSlashPath(p.m_texPath), ec);
}

std::string valueText(const TemplateParam &p)
{
    if (p.m_isStr)
        return "\"" + jsonEscape(p.m_strValue) + "\"";
    if (p.m_isColor)
        return "[" + floatToString(p.m_colorR) + "," + floatToString(p.m_colorG) + ","
               + floatToString(p.m_colorB) + "]";
    return floatToString(p.m_value);
}

/// Converts an existing texture into the bundle's texture format; the converted file name, or
/// empty when the image cannot be read or written.
std::string convertTexture(const PackContext &context, const std::string &path)
{
    std::string done;
    if (context.names->written(path, done))
        return done;
    std::string dir, base, ext;
    splitPath(path, dir, base, ext);
    ImageBuffer image;
    if (!image.imread(path)) {
        mxTrace("load texture failed: %s\n", path.c_str());
        context.names->setWritten(path, std::string());
        return std::string();
    }
    const std::string name = PackController::writePackedTexture(
        context, image, context.outFolder, context.names->textureBase(path, base), true);
    context.names->setWritten(path, name);
    return name;
}

/// A texture parameter that names a file: false (reported) when the file is missing. An empty
/// path is no texture and is left out silently.
bool usableTexture(const TemplateParam &p, const std::string &owner)
{
    if (p.m_texPath.empty())
        return false;
    if (textureFileExists(p))
        return true;
    mxTrace("texture not found: %s\n", p.m_texPath.c_str());
    PackController::addProblem(PackController::tr("Texture %1 of %2 (%3) was not found.")
                                   .arg(mx::verbatim(p.m_texPath), mx::verbatim(owner), mx::verbatim(p.m_paramName)));
    return false;
}

/// Converts a texture parameter's file into out/; the parameter as the bundle names it (its value
/// the converted file), which the row's own parameter takes too. Null (reported; the value keeps
/// what it held) when the image cannot be read or written.
std::optional<TemplateParam> convertTextureParam(const PackContext &context, Item_3d *row, const TemplateParam &p)
{
    const std::string converted = convertTexture(context, p.m_texPath);
    if (converted.empty()) {
        PackController::addProblem(PackController::tr("Texture %1 of %2 (%3) could not be converted.")
                                       .arg(mx::verbatim(p.m_texPath), mx::verbatim(row->getName()), mx::verbatim(p.m_paramName)));
        return std::nullopt;
    }
    TemplateParam written = p;
    written.m_strValue = converted;
    // The parameter belongs to the window's thread, whose views read it. The pack does not wait
    // for it there: the window may be drawing its views meanwhile.
    mx::postToGuiThread([row, name = p.m_paramName, converted] {
        const auto &items = MainDataHolder::getInstance()->m_lst_items;
        if (std::find(items.begin(), items.end(), row) == items.end())
            return;
        for (TemplateParam &param : row->m_params) {
            if (param.m_paramName == name)
                param.m_strValue = converted;
        }
    });
    return written;
}

/// An albedo sequence: the file exists and its name (without extension) ends in _NNNNN.
bool albedoSequence(const TemplateParam &p, atlas::FrameSeries &series)
{
    if (!isTexture(p) || p.m_paramName != "tex_albedo" || !textureFileExists(p))
        return false;
    series = atlas::FrameSeries::fromPath(p.m_texPath);
    const std::string &name = series.name;
    const std::size_t n = name.size();
    if (n < 6 || name[n - 6] != '_')
        return false;
    return std::all_of(name.end() - 5, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// The sub-mesh rows (or, with global, the "Global Params" rows) of the items, in list order.
std::vector<Item_3d *> rows3d(const std::vector<Item *> &items, int nodeType)
{
    std::vector<Item_3d *> rows;
    for (Item *item : items) {
        if (item && item->getType() == ItemType_3d
            && static_cast<Item_3d *>(item)->getNodeType() == nodeType)
            rows.push_back(static_cast<Item_3d *>(item));
    }
    return rows;
}

/// globals.json: the members of the "Global Params" rows.
PackResult writeGlobals(const PackContext &context)
{
    std::vector<std::string> members;
    for (Item_3d *it : rows3d(context.items, Item3dNodeType_global)) {
        members.push_back("\"name\":\"" + jsonEscape(context.projectName) + "\"");
        for (const TemplateParam &p : it->m_params) {
            if (!isTexture(p)) {
                members.push_back("\"" + jsonEscape(p.m_paramName) + "\":" + valueText(p));
                continue;
            }
            if (!usableTexture(p, it->getName()))
                continue;
            if (const std::optional<TemplateParam> written = convertTextureParam(context, it, p))
                members.push_back("\"" + jsonEscape(p.m_paramName) + "\":" + valueText(*written));
        }
    }
    std::string globals = "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        globals += members[i] + "\n";
        if (i + 1 < members.size())
            globals += ",";
        globals += "\n";
    }
    globals += "}";
    mxTrace("global json:\n%s\n", globals.c_str());
    const PackResult written = mxpack::writeOutputFile(context.outFolder + "globals.json", globals);
    if (!written.ok)
        mxTrace("can not generate global json\n");
    return written;
}

/// Loads the frames of the sub-mesh rows' animated albedo textures into pass.
void collectAlbedoFrames(const PackContext &context, AtlasPass &pass)
{
    for (Item_3d *it : rows3d(context.items, Item3dNodeType_subMesh)) {
        for (const TemplateParam &p : it->m_params) {
            atlas::FrameSeries series;
            if (!albedoSequence(p, series))
                continue;
            const std::string key = PackController::frameSeriesPath(p.m_texPath);
            atlas::walkFrames(series, [&](int j, const std::string &framePath) {
                if (mxpack::addFrame(pass, framePath, true))
                    pass.frameCounts[key] = j + 1;
            });
        }
    }
}

std::string quoted(const std::string &v)
{
    return "\"" + jsonEscape(v) + "\"";
}

/// The written parameters of a sub-mesh row; albedoPath receives the texture path of an albedo
/// sequence that went into the atlases.
std::string materialParams(const PackContext &context, Item_3d *it, const AtlasPass &pass,
                           std::string &albedoPath)
{
    std::string text;
    for (const TemplateParam &p : it->m_params) {
        std::optional<TemplateParam> written = p;
        if (isTexture(p)) {
            if (!usableTexture(p, it->getName()))
                continue;
            atlas::FrameSeries series;
            if (p.m_paramName == "tex_albedo" && albedoSequence(p, series)) {
                const auto found = pass.frameCounts.find(PackController::frameSeriesPath(p.m_texPath));
                if (found != pass.frameCounts.end() && found->second > 0) {
                    albedoPath = p.m_texPath;
                    continue;
                }
            }
            written = convertTextureParam(context, it, p);
            if (!written)
                continue;
        }
        text += "\"" + jsonEscape(p.m_paramName) + "\":" + valueText(*written) + "\n" + ",\n";
    }
    return text;
}

/// The anim block of a sub-mesh row, up to the trigger-next list.
std::string animBlock(const Item_3d *it)
{
    std::string text = "\"anim\":{\n";
    text += "\"fps\":" + floatToString(it->getFPS()) + "\n,";
    text += "\n\"triggerstart\":" + quoted(it->getTriggerStartName()) + "\n,";
    text += "\n\"startaction\":" + quoted(it->getStartAction()) + "\n,";
    if (it->getBeTriggered())
        text += "\n\"betriggered\":1\n,";
    text += std::string("\n\"isactiveonce\":") + (it->getIsActiveOnce() ? "1" : "0") + "\n,";
    text += std::string("\n\"needkeepfaceaction\":") + (it->getNeedKeepFaceAction() ? "1" : "0")
            + "\n,";
    text += "\n\"triggerend\":" + quoted(it->getTriggerEndName()) + "\n,";
    text += "\n\"endaction\":" + quoted(it->getEndAction()) + "\n,";
    text += "\n\"looptype\":" + quoted(it->getLoopTypeName()) + "\n,";
    text += "\n\"loopcnt\":" + intToString(it->getLoopCnt()) + "\n,";
    text += "\n\"nodetype\":" + intToString(it->getNodeType()) + "\n,";
    text += "\n\"triggerNextNodes\":[";
    for (std::size_t i = 0; i < it->m_triggerNextNodes.size(); ++i) {
        if (i)
            text += ",";
        text += quoted(it->m_triggerNextNodes[i]);
    }
    text += "]\n,";
    return text;
}

/// The "tex_albedo_frames" member: each frame's atlas and its lbrt in atlas coordinates.
std::string albedoFrames(const std::string &albedoPath, const AtlasPass &pass)
{
    const atlas::FrameSeries series = atlas::FrameSeries::fromPath(albedoPath);
    const auto counted = pass.frameCounts.find(PackController::frameSeriesPath(albedoPath));
    const int count = counted == pass.frameCounts.end() ? 0 : counted->second;
    // A frame that failed to load has no rectangle: it is left out of the list, which names
    // only atlases that were written.
    std::vector<std::string> entries;
    for (int j = 0; j < count; ++j) {
        const auto found = pass.frameMap.find(series.framePath(j));
        if (found == pass.frameMap.end()
            || found->second.atlasIndex >= static_cast<int>(std::min(pass.sizes.size(), pass.names.size())))
            continue;
        const TexRect &r = found->second;
        const auto &size = pass.sizes[static_cast<size_t>(r.atlasIndex)];
        const float W = static_cast<float>(size.first > 0 ? size.first : 1);
        const float H = static_cast<float>(size.second > 0 ? size.second : 1);
        entries.push_back("\n{\"bigtexidx\":" + intToString(r.atlasIndex) + "," + "\"lbrt\":["
                          + floatToString((r.left - 1) / W) + "," + floatToString((r.bottom - 1) / H) + ","
                          + floatToString((r.right - 1) / W) + "," + floatToString((r.top - 1) / H) + "]}\n");
    }
    std::string text = "\n\"tex_albedo_frames\":[";
    for (std::size_t k = 0; k < entries.size(); ++k)
        text += (k ? "," : "") + entries[k];
    text += "],";
    return text;
}

/// materials.json: one object per sub-mesh row.
std::string materialsText(const PackContext &context, const AtlasPass &pass)
{
    std::string text = "{\n";
    for (Item_3d *it : rows3d(context.items, Item3dNodeType_subMesh)) {
        text += "\n\"" + jsonEscape(it->getName()) + "\":" + "{\n";
        std::string albedoPath;
        text += materialParams(context, it, pass, albedoPath);
        text += animBlock(it);
        if (!albedoPath.empty())
            text += albedoFrames(albedoPath, pass);
        if (!text.empty() && text.back() == ',')
            text.pop_back();
        text += "}\n";
        text += "}";
        text += ",";
    }
    text.pop_back();
    text += "}";
    return text;
}

} // namespace

PackResult mxpack::generate3dJson(const PackContext &context)
{
    std::error_code ec;
    mx::makeFoldersSafely(toSlashPath(context.outFolder));

    Timer timer;
    timer.setName("generation3d Json");

    timer.print("global json\n========================\n");
    const PackResult globals = writeGlobals(context);
    if (!globals.ok)
        return globals;

    // Animated albedo textures of the sub-mesh rows go into atlases.
    timer.print("bigtex \n========================\n");
    AtlasPass pass;
    collectAlbedoFrames(context, pass);
    if (!pass.rects.empty()) {
        const PackResult atlases = runAtlasPass(context, pass, AtlasKind::Albedo3d, context.outFolder);
        if (!atlases.ok)
            return atlases;
    }

    timer.print("material json\n========================\n");
    const std::string text = materialsText(context, pass);

    timer.print("final json\n========================\n");
    mxTrace("material json:\n%s\n", text.c_str());
    const PackResult written = writeOutputFile(context.outFolder + "materials.json", text);
    if (!written.ok)
        mxTrace("can not generate materials json\n");
    return written;
}

bool PackController::generate3dJson()
{
    return mxpack::succeeded(mxpack::generate3dJson(PackContext::fromHolder(g_packProjectName)));
}
