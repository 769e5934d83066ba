// Skin and weight streams of the mesh conversions, and the files written for every animation
// item: key files, bone maps, the node description and the animation configuration.
#include "pack/PackController.h"

#include "core/Helpers.h"
#include "core/ImageBuffer.h"
#include "core/Item.h"
#include "core/ObjMesh.h"
#include "import/BoneInfo.h"
#include "import/FBXLoader.h"
#include "core/Log.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

/// Writes the array's bytes as they stand (little-endian on every platform we build for).
template <typename T>
bool writeArray(const std::string &path, const std::vector<T> &values)
{
    // The raw in-memory bytes are written, size times sizeof(T). An empty vector writes an empty
    // file.
    const std::string bytes(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(T));
    if (PackController::writeTextFile(path, bytes))
        return true;
    mxTrace("can not write %s\n", path.c_str());
    return false;
}

std::string joinFloats(const std::vector<float> &values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += ",";
        text += floatToString(values[i]);
    }
    return text;
}

/// Texel column (or row) of a texture coordinate: size x t truncated toward zero, clamped into
/// the image. Coordinates that are not finite count as 0.
int texelIndex(int size, float t)
{
    // Example: size 4, t 0.6 gives x 2.4, texel 2; t 1.0 gives 4, clamped to 3. A NaN fails x >= 0
    // and gives 0.
    const float x = static_cast<float>(size) * t;
    if (!(x >= 0.0f))
        return 0;
    if (x >= static_cast<float>(size - 1))
        return size - 1;
    return static_cast<int>(x);
}

void appendIfFilled(std::vector<NamedArray> &streams, const char *name,
                    const std::shared_ptr<NamedArray> &array)
{
    if (!array || array->data.empty())
        return;
    // The caller's array is copied, not changed; the copy is renamed and marked as four
    // components.
    NamedArray copy = *array;
    copy.name = name;
    copy.components = 4;
    streams.push_back(std::move(copy));
}

// Returns a pointer into the map, so the caller neither copies the shared_ptr nor adds an entry;
// nullptr when the name is absent.
const std::shared_ptr<NamedArray> *findStream(
    const std::map<std::string, std::shared_ptr<NamedArray>> &map, const std::string &name)
{
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

} // namespace

NamedArray PackController::weightStream(const Item_3d &row)
{
    NamedArray stream("weight", 1);
    ImageBuffer map;
    // An unreadable or empty image, or one with fewer than two channels, is replaced by a 2x2 RGBA
    // image, so every texel index below stays in range.
    if (!map.imread(row.getWeightMapPath()) || map.getWidth() <= 0 || map.getHeight() <= 0 ||
        map.channels < 2)
        map.create(2, 2, 4, nullptr);
    const int w = map.getWidth();
    const int h = map.getHeight();
    const std::size_t channels = static_cast<std::size_t>(map.channels);
    // A row with no mesh gets an empty weight stream.
    if (!row.getMesh())
        return stream;
    const std::vector<Vec2f> &uv = row.getMesh()->m_texcoords;
    stream.data.reserve(uv.size());
    for (const Vec2f &t : uv) {
        const std::size_t column = static_cast<std::size_t>(texelIndex(w, t.u));
        const std::size_t line = static_cast<std::size_t>(texelIndex(h, t.v));
        const std::size_t at = (line * static_cast<std::size_t>(w) + column) * channels + 1;
        const unsigned char green = at < map.data.size() ? map.data[at] : 0;
        // One weight from 0 to 1 per texture coordinate; a byte out of range reads as 0.
        stream.data.push_back(static_cast<float>(green / 255.0));
    }
    return stream;
}

void PackController::appendLoaderSkinStreams(const Item_3d &row, FBXLoader &loader,
                                             std::vector<NamedArray> &streams)
{
    FbxNodeRef node = loader.getMeshNode(row.m_nodeName);
    if (!node)
        return;
    NamedArray skel0, skel1, weight0, weight1;
    // The loader fills four arrays. Only the non-empty ones are moved in, in the order skel0,
    // skel1, weight0, weight1, keeping the loader's names.
    loader.getSkinWeights(node, skel0, skel1, weight0, weight1);
    for (NamedArray *a : {&skel0, &skel1, &weight0, &weight1}) {
        if (!a->data.empty())
            streams.push_back(std::move(*a));
    }
}

void PackController::appendAnimationSkinStreams(const Item_3d &row, const Item_anim &anim,
                                                std::vector<NamedArray> &streams)
{
    // The animation keeps its skin streams per mesh name, so the row's name selects them. They are
    // renamed SKEL0 to WEIGHT1, and empty ones are left out.
    const std::string name = row.getName();
    if (auto *a = findStream(anim.m_skel0, name))
        appendIfFilled(streams, "SKEL0", *a);
    if (auto *a = findStream(anim.m_skel1, name))
        appendIfFilled(streams, "SKEL1", *a);
    if (auto *a = findStream(anim.m_weight0, name))
        appendIfFilled(streams, "WEIGHT0", *a);
    if (auto *a = findStream(anim.m_weight1, name))
        appendIfFilled(streams, "WEIGHT1", *a);
}

std::string PackController::composeBoneMap(const std::vector<std::shared_ptr<BoneInfo>> &bones,
                                           bool fullForm)
{
    // Builds one JSON object keyed by the escaped bone name; a list that is empty or all null
    // gives "{}".
    std::string text = "{";
    bool first = true;
    for (const std::shared_ptr<BoneInfo> &bone : bones) {
        if (!bone)
            continue;
        // Separators go between the records written; null records leave no trailing comma.
        if (!first)
            text += ",\n";
        first = false;
        text += "\"" + jsonEscape(bone->name) + "\":{\n";
        // The index is written as a quoted string. Parent and children are inserted unquoted,
        // exactly as stored.
        text += "\"index\":\"" + intToString(bone->index) + "\",\n";
        text += "\"parent\":" + bone->parentIndex + ",\n";
        if (fullForm) {
            text += "\"children\":[";
            for (std::size_t i = 0; i < bone->children.size(); ++i)
                text += (i ? "," : "") + bone->children[i];
            text += "],\n";
        }
        text += "\"pos\": [" + joinFloats(bone->bindTranslation) + "],\n";
        text += "\"rot\":[" + joinFloats(bone->bindRotation) + "],\n";
        // The single bind scale is repeated for x, y and z.
        const std::string scale = floatToString(bone->bindScale);
        text += "\"scale\":[" + scale + "," + scale + "," + scale + "]";
        // Only the full form used for named animations carries children and the inverse bind
        // matrix.
        if (fullForm)
            text += ",\n\"invBindMat\":[" + joinFloats(bone->inverseBind) + "]";
        text += "\n}";
    }
    if (!first)
        text += "\n";
    return text + "}";
}

std::string PackController::composeAnimNode(const Item_anim &anim)
{
    // Booleans are written as bare 1 or 0, not true or false.
    auto flag = [](bool on) { return on ? std::string("1") : std::string("0"); };
    // anim_head is 0 here; the avix form writes 1.
    std::string text = "{\"frame_num\":" + intToString(anim.m_frameCount) +
                       ",\"cluster_num\":" + intToString(anim.m_boneCount) + ",\"anim_head\":0,";
    text += "\n\"fps\":" + floatToString(anim.getFPS()) + ",";
    text += "\n\"triggerstart\":\"" + jsonEscape(anim.getTriggerStartName()) + "\",";
    text += "\n\"startaction\":\"" + jsonEscape(anim.getStartAction()) + "\",";
    text += "\n\"betriggered\":" + flag(anim.getBeTriggered()) + ",";
    text += "\n\"isactiveonce\":" + flag(anim.getIsActiveOnce()) + ",";
    text += "\n\"needkeepfaceaction\":" + flag(anim.getNeedKeepFaceAction()) + ",";
    text += "\n\"triggerend\":\"" + jsonEscape(anim.getTriggerEndName()) + "\",";
    text += "\n\"endaction\":\"" + jsonEscape(anim.getEndAction()) + "\",";
    text += "\n\"looptype\":\"" + jsonEscape(anim.getLoopTypeName()) + "\",";
    text += "\n\"loopcnt\":" + intToString(anim.getLoopCnt()) + ",";
    text += "\n\"triggerNextNodes\":[";
    for (std::size_t i = 0; i < anim.m_triggerNextNodes.size(); ++i)
        text += (i ? ",\"" : "\"") + jsonEscape(anim.m_triggerNextNodes[i]) + "\"";
    text += "],\n";
    text += "\"root\":" + intToString(anim.m_rootBone) + ",\n";
    text += "\"physical\":" + flag(anim.isPhysical()) + "\n";
    return text + "}";
}

bool PackController::writeAnimationFiles(const Item_anim &anim, const std::string &outFolder,
                                         bool animationTemplate)
{
    const std::string name = anim.getName();
    // The item's name becomes four file names in out/.
    if (!isSafeFileName(name)) {
        mxTrace("animation name refused as a file name: %s\n", name.c_str());
        return false;
    }
    const std::string base = joinPath(outFolder, name);
    // Each write is evaluated before "&& ok", so every file is attempted even after a failure, and
    // any failure makes the result false.
    bool ok = writeArray(base + ".bin", anim.m_keyMatrices);
    ok = writeArray(base + "_dq.bin", anim.m_halfKeys) && ok;
    ok = writeArray(base + "_local.bin", anim.m_localMatrices) && ok;
    mxTrace("_local.bin size: %d\n",
                static_cast<int>(anim.m_localMatrices.size() * sizeof(float)));
    // boneMap.json has one fixed name in outFolder: each animation written there replaces the
    // previous one's.
    ok = writeTextFile(joinPath(outFolder, "boneMap.json"), composeBoneMap(anim.m_bones, true)) && ok;
    ok = writeTextFile(base + ".json", composeAnimNode(anim)) && ok;
    // The animation template names which animation it plays through animConf.json.
    if (animationTemplate)
        ok = writeTextFile(joinPath(outFolder, "animConf.json"),
                           "{\"animName\":\"" + jsonEscape(name) + "\"}\n") &&
             ok;
    return ok;
}

// Writes fixed file names with the short bone map, so no name check is needed; anim_head 1 marks
// this form.
bool PackController::writeAvixAnimationFiles(const Item_anim &anim, const std::string &outFolder)
{
    bool ok = writeArray(joinPath(outFolder, "anim.bin"), anim.m_keyMatrices);
    ok = writeArray(joinPath(outFolder, "anim_dq.bin"), anim.m_halfKeys) && ok;
    ok = writeTextFile(joinPath(outFolder, "boneMap.json"), composeBoneMap(anim.m_bones, false)) &&
         ok;
    ok = writeTextFile(joinPath(outFolder, "anim.json"),
                       "{\"frame_num\":" + intToString(anim.m_frameCount) + ",\"cluster_num\":" +
                           intToString(anim.m_boneCount) + ",\"anim_head\":1}") &&
         ok;
    return ok;
}
