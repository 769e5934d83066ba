#include "pack/PackController.h"

#include "core/Helpers.h"
#include "core/ImageBuffer.h"
#include "core/Item.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"

#include <cstdio>
#include <filesystem>
#include <regex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int kMaxFrames = 100000;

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
std::string convertTexture(const std::string &path, const std::string &outFolder)
{
    std::string dir, base, ext;
    splitPath(path, dir, base, ext);
    ImageBuffer image;
    if (!image.imread(path)) {
        std::printf("load texture failed: %s\n", path.c_str());
        return std::string();
    }
    return PackController::writePackedTexture(image, outFolder, base, true);
}

QString local8(const std::string &text)
{
    return QString::fromLocal8Bit(text.c_str());
}

/// A texture parameter that names a file: false (reported) when the file is missing. An empty
/// path is no texture and is left out silently.
bool usableTexture(const TemplateParam &p, const std::string &owner)
{
    if (p.m_texPath.empty())
        return false;
    if (textureFileExists(p))
        return true;
    std::printf("texture not found: %s\n", p.m_texPath.c_str());
    PackController::addProblem(PackController::tr("Texture %1 of %2 (%3) was not found.")
                                   .arg(local8(p.m_texPath), local8(owner), local8(p.m_paramName)));
    return false;
}

/// Converts a texture parameter's file into out/ and names the converted file in its value.
/// False (reported; the value keeps what it held) when the image cannot be read or written.
bool convertTextureParam(TemplateParam &p, const std::string &outFolder, const std::string &owner)
{
    const std::string converted = convertTexture(p.m_texPath, outFolder);
    if (converted.empty()) {
        PackController::addProblem(PackController::tr("Texture %1 of %2 (%3) could not be converted.")
                                       .arg(local8(p.m_texPath), local8(owner), local8(p.m_paramName)));
        return false;
    }
    p.m_strValue = converted;
    return true;
}

/// An albedo sequence: the file exists and its name (without extension) ends in _NNNNN.
bool albedoSequence(const TemplateParam &p, std::string &folder, std::string &prefix,
                    std::string &ext)
{
    if (!isTexture(p) || p.m_paramName != "tex_albedo" || !textureFileExists(p))
        return false;
    std::string name;
    splitPath(p.m_texPath, folder, name, ext);
    static const std::regex pattern(".*_(\\d{5})");
    if (!std::regex_match(name, pattern))
        return false;
    prefix = name.substr(0, name.rfind('_'));
    return true;
}

} // namespace

bool PackController::generate3dJson()
{
    auto holder = MainDataHolder::getInstance();
    const std::string project = joinPath(holder->m_rootPath, "Projects/" + holder->m_projectName);
    const std::string outFolder = joinPath(project, "/out/");
    std::error_code ec;
    fs::create_directories(toSlashPath(outFolder), ec);

    Timer timer;
    timer.setName("generation3d Json");

    // globals.json: the "Global Params" rows.
    timer.print("global json\n========================\n");
    std::vector<std::string> members;
    for (Item *item : holder->m_lst_items) {
        if (!item || item->getType() != ItemType_3d)
            continue;
        auto *it = static_cast<Item_3d *>(item);
        if (it->getNodeType() != Item3dNodeType_global)
            continue;
        members.push_back("\"name\":\"" + jsonEscape(holder->m_projectName) + "\"");
        for (TemplateParam &p : it->m_params) {
            if (isTexture(p) && (!usableTexture(p, it->getName()) ||
                                 !convertTextureParam(p, outFolder, it->getName())))
                continue;
            members.push_back("\"" + jsonEscape(p.m_paramName) + "\":" + valueText(p));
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
    std::printf("global json:\n%s\n", globals.c_str());
    if (!writeTextFile(outFolder + "globals.json", globals)) {
        std::printf("can not generate global json\n");
        return false;
    }

    // Animated albedo textures of the sub-mesh rows go into atlases.
    timer.print("bigtex \n========================\n");
    AtlasPass pass;
    for (Item *item : holder->m_lst_items) {
        if (!item || item->getType() != ItemType_3d)
            continue;
        auto *it = static_cast<Item_3d *>(item);
        if (it->getNodeType() != Item3dNodeType_subMesh)
            continue;
        for (const TemplateParam &p : it->m_params) {
            std::string folder, prefix, ext;
            if (!albedoSequence(p, folder, prefix, ext))
                continue;
            const std::string key = frameSeriesPath(p.m_texPath);
            for (int j = 0; j < kMaxFrames; ++j) {
                const std::string framePath = joinPath(folder, frameFileName(prefix, j) + ext);
                if (!fs::is_regular_file(toSlashPath(framePath), ec))
                    break;
                if (pass.frameMap.count(framePath))
                    continue;
                auto image = std::make_shared<ImageBuffer>();
                if (!image->imread(framePath)) {
                    std::printf("load image failed, path %s\n", framePath.c_str());
                    addProblem(tr("Image %1 could not be loaded.").arg(local8(framePath)));
                    continue;
                }
                TexRect r;
                r.path = framePath;
                r.image = image;
                r.trimToOpaque(true);
                pass.rects.push_back(r);
                pass.frameMap[framePath] = r;
                pass.frameCounts[key] = j + 1;
            }
        }
    }
    if (!pass.rects.empty() && !runAtlasPass(pass, AtlasKind::Albedo3d, outFolder))
        return false;

    // materials.json: one object per sub-mesh row.
    timer.print("material json\n========================\n");
    std::string text = "{\n";
    for (Item *item : holder->m_lst_items) {
        if (!item || item->getType() != ItemType_3d)
            continue;
        auto *it = static_cast<Item_3d *>(item);
        if (it->getNodeType() != Item3dNodeType_subMesh)
            continue;
        text += "\n\"" + jsonEscape(it->getName()) + "\":" + "{\n";

        std::string albedoPath;
        for (TemplateParam &p : it->m_params) {
            if (isTexture(p)) {
                if (!usableTexture(p, it->getName()))
                    continue;
                std::string folder, prefix, ext;
                if (p.m_paramName == "tex_albedo" && albedoSequence(p, folder, prefix, ext)) {
                    const auto found = pass.frameCounts.find(frameSeriesPath(p.m_texPath));
                    if (found != pass.frameCounts.end() && found->second > 0) {
                        albedoPath = p.m_texPath;
                        continue;
                    }
                }
                if (!convertTextureParam(p, outFolder, it->getName()))
                    continue;
            }
            text += "\"" + jsonEscape(p.m_paramName) + "\":" + valueText(p) + "\n" + ",\n";
        }

        auto str = [](const std::string &v) { return "\"" + jsonEscape(v) + "\""; };
        text += "\"anim\":{\n";
        text += "\"fps\":" + floatToString(it->getFPS()) + "\n,";
        text += "\n\"triggerstart\":" + str(it->getTriggerStartName()) + "\n,";
        text += "\n\"startaction\":" + str(it->getStartAction()) + "\n,";
        if (it->getBeTriggered())
            text += "\n\"betriggered\":1\n,";
        text += std::string("\n\"isactiveonce\":") + (it->getIsActiveOnce() ? "1" : "0") + "\n,";
        text += std::string("\n\"needkeepfaceaction\":") + (it->getNeedKeepFaceAction() ? "1" : "0")
                + "\n,";
        text += "\n\"triggerend\":" + str(it->getTriggerEndName()) + "\n,";
        text += "\n\"endaction\":" + str(it->getEndAction()) + "\n,";
        text += "\n\"looptype\":" + str(it->getLoopTypeName()) + "\n,";
        text += "\n\"loopcnt\":" + intToString(it->getLoopCnt()) + "\n,";
        text += "\n\"nodetype\":" + intToString(it->getNodeType()) + "\n,";
        text += "\n\"triggerNextNodes\":[";
        for (std::size_t i = 0; i < it->m_triggerNextNodes.size(); ++i) {
            if (i)
                text += ",";
            text += str(it->m_triggerNextNodes[i]);
        }
        text += "]\n,";

        if (!albedoPath.empty()) {
            std::string dir, name, ext;
            splitPath(albedoPath, dir, name, ext);
            const std::string prefix = name.substr(0, name.rfind('_'));
            const int count = pass.frameCounts[frameSeriesPath(albedoPath)];
            text += "\n\"tex_albedo_frames\":[";
            for (int j = 0; j < count; ++j) {
                const std::string framePath = joinPath(dir, frameFileName(prefix, j) + ext);
                const auto found = pass.frameMap.find(framePath);
                text += "\n{";
                if (found != pass.frameMap.end()
                    && found->second.atlasIndex < static_cast<int>(pass.sizes.size())) {
                    const TexRect &r = found->second;
                    const auto &size = pass.sizes[static_cast<size_t>(r.atlasIndex)];
                    const float W = static_cast<float>(size.first > 0 ? size.first : 1);
                    const float H = static_cast<float>(size.second > 0 ? size.second : 1);
                    text += "\"bigtexidx\":" + intToString(r.atlasIndex) + "," + "\"lbrt\":["
                            + floatToString((r.left - 1) / W) + ","
                            + floatToString((r.bottom - 1) / H) + ","
                            + floatToString((r.right - 1) / W) + ","
                            + floatToString((r.top - 1) / H) + "]";
                } else {
                    // A frame that failed to load has no rectangle.
                    text += "\"bigtexidx\":-1,\"lbrt\":[]";
                }
                text += "}\n";
                if (j + 1 < count)
                    text += ",";
            }
            text += "],";
        }
        if (!text.empty() && text.back() == ',')
            text.pop_back();
        text += "}\n";
        text += "}";
        text += ",";
    }
    text.pop_back();
    text += "}";

    timer.print("final json\n========================\n");
    std::printf("material json:\n%s\n", text.c_str());
    if (!writeTextFile(outFolder + "materials.json", text)) {
        std::printf("can not generate materials json\n");
        return false;
    }
    return true;
}
