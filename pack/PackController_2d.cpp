#include "pack/PackController.h"

#include "core/GLNode.h"
#include "core/Helpers.h"
#include "core/SafeWrite.h"
#include "core/ImageBuffer.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/gui/GuiThread.h"
#include "core/gui/StatusBarController.h"
#include "platform/os/ProcessRunner.h"
#include "core/Log.h"
#include "core/gui/ReasonText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

/// The mask tool gets two minutes.
constexpr int kMaskToolTimeoutMs = 120000;

std::string numberList(const std::vector<float> &values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += ",";
        text += floatToString(values[i]);
    }
    return text;
}

bool isFixedLayer(const Item_2d *item)
{
    return item->getIsFullScreen() || item->getIsBackground2() || item->getIsBackground3();
}

int longestPath(const std::vector<Node2d> &nodes, int index, std::set<int> &visited)
{
    if (index < 0 || index >= static_cast<int>(nodes.size()) || !visited.insert(index).second)
        return 0;
    const Node2d &node = nodes[static_cast<size_t>(index)];
    const int own = node.loopcnt * node.frameCnt1Loop;
    if (node.nodetype == Item2dNodeType_lastMember || node.childNodes.empty())
        return own;
    int longest = 0;
    for (int child : node.childNodes)
        longest = std::max(longest, longestPath(nodes, child, visited));
    return node.nodetype == Item2dNodeType_group ? longest : longest + own;
}

/// Corner positions and texture coordinates of one frame of a 2D item.
void fillFrame(TexFrame &frame, const TexRect &r, int atlasW, int atlasH, const Item_2d *item,
               const Vec3f &head)
{
    frame.bigtexidx = r.atlasIndex;
    const float W = static_cast<float>(atlasW > 0 ? atlasW : 1);
    const float H = static_cast<float>(atlasH > 0 ? atlasH : 1);
    frame.vt = {r.left / W, r.top / H, r.right / W, r.top / H,
                r.right / W, r.bottom / H, r.left / W, r.bottom / H};

    const float w = static_cast<float>(r.imageWidth > 0 ? r.imageWidth : 1);
    const float h = static_cast<float>(r.imageHeight > 0 ? r.imageHeight : 1);
    float minX = static_cast<float>(r.minX), maxX = static_cast<float>(r.maxX);
    float minY = static_cast<float>(r.minY), maxY = static_cast<float>(r.maxY);
    if (item->getFlipHorizontal()) {
        std::swap(frame.vt[0], frame.vt[2]);
        std::swap(frame.vt[4], frame.vt[6]);
        const float a = w - maxX, b = w - minX;
        minX = a;
        maxX = b;
    }
    if (item->getFlipVertical()) {
        std::swap(frame.vt[1], frame.vt[5]);
        std::swap(frame.vt[3], frame.vt[7]);
        const float a = h - maxY, b = h - minY;
        minY = a;
        maxY = b;
    }

    const float cx = w * 0.5f, cy = h * 0.5f;
    const Vec3f corners[4] = {
        Vec3f((minX - cx) / w, (maxY - cy) / h, 0.0f),
        Vec3f((maxX - cx) / w, (maxY - cy) / h, 0.0f),
        Vec3f((maxX - cx) / w, (minY - cy) / h, 0.0f),
        Vec3f((minX - cx) / w, (minY - cy) / h, 0.0f),
    };
    const Mat4f M = item->getQuad()->getNode()->getMatrix();
    auto project = [&M](const Vec3f &c) {
        Vec4f p = M.mulVec4(Vec4f(c, 1.0f));
        if (p.w != 0.0f) {
            p.x /= p.w;
            p.y /= p.w;
            p.z /= p.w;
            p.w = 1.0f;
        }
        return Vec3f(p.x, p.y, p.z);
    };
    Vec3f q[4];
    frame.v.assign(12, 0.0f);
    for (int i = 0; i < 4; ++i) {
        q[i] = project(corners[i]);
        frame.v[3 * i] = q[i].x - head.x;
        frame.v[3 * i + 1] = q[i].y - head.y;
        frame.v[3 * i + 2] = -(q[i].z - head.z);
    }
    if (item->getIsBackground()) {
        // Foreground items are placed on the full-screen quad (380 x 672, centred).
        const Vec3f P = project(Vec3f(0.0f, 0.0f, 0.0f));
        for (int i = 0; i < 4; ++i) {
            frame.v[3 * i] = q[i].x - P.x;
            frame.v[3 * i + 1] = q[i].y - P.y;
        }
        frame.v[2] = std::fabs(q[3].x - q[1].x);
        frame.v[5] = std::fabs(q[3].y - q[1].y);
        frame.v[8] = static_cast<float>(std::fabs(static_cast<double>(P.x) + 190.0) / 380.0);
        frame.v[11] = static_cast<float>(std::fabs(static_cast<double>(P.y) - 336.0) / 672.0);
    }
}

/// Runs the external mask tool on a copy of the face image in <project>/mask_work, saving into
/// <project>/mask_work/save (so nothing beside the user's image is created or removed, and the
/// tool's working folders never reach the bundle); false when it could not run. Problems are
/// reported to the user. The caller collects the outputs and removes mask_work.
bool runMaskToolOnCopy(Item_ar *item, const fs::path &work, const std::string &saveFolder)
{
    auto holder = MainDataHolder::getInstance();
    const std::string tool = PackController::maskToolPath();
    std::error_code ec;
    if (!fs::is_regular_file(tool, ec)) {
        mxTrace("mask tool not found:%s\n", tool.c_str());
        PackController::addProblem(
            PackController::tr("The AR mask tool is not installed; the face of %1 is packed without its mask.")
                .arg(mx::verbatim(item->getName())));
        return false;
    }
    const fs::path facePath = toSlashPath(item->getFacePath());
    if (!fs::is_regular_file(facePath, ec)) {
        mxTrace("face image not found:%s\n", facePath.string().c_str());
        PackController::addProblem(PackController::tr("Face image %1 was not found.")
                                       .arg(mx::verbatim(facePath.string())));
        return false;
    }

    // mask_work is our own folder: cleared and made without following a link.
    std::string why;
    const fs::path faceCopy = work / facePath.filename();
    if (!mx::removeAllSafely(work.string(), &why) || !mx::makeFoldersSafely(saveFolder, &why) ||
        !mx::copyFileQuickly(facePath.string(), faceCopy.string(), &why)) {
        mxTrace("can not copy face image:%s\n", why.c_str());
        PackController::addProblem(PackController::tr("The face of %1 is packed without its mask: %2")
                                       .arg(mx::verbatim(item->getName()),
                                            mx::reasonArg(why)));
        return false;
    }

    const bool highRes = item->getHighRes();
    const std::vector<std::string> args = {
        "-img_path", faceCopy.string(),
        "-res_dir", holder->m_dataPath + "/",
        "-save_dir", saveFolder,
        "-gen_flag", highRes ? "2" : "1",
        "-pack_debug", "0"};
    const int exitCode = mxos::ProcessRunner::exec(tool, args, holder->m_rootPath,
                                                   kMaskToolTimeoutMs);
    mxTrace("mask tool exit:%d\n", exitCode);
    if (exitCode == mxos::ProcessRunner::TimedOut)
        PackController::addProblem(PackController::tr("The AR mask tool did not finish within %1 seconds and was stopped.")
                                       .arg(kMaskToolTimeoutMs / 1000));
    else if (exitCode != 0)
        PackController::addProblem(PackController::tr("The AR mask tool failed (exit code %1).").arg(exitCode));
    return exitCode == 0;
}

/// Runs the mask tool for an AR item's face image and collects its outputs into out/. The
/// bundle always gets <face name>.bin and mvc.bin: the tool's outputs, or empty files when the
/// tool gave none (the player treats an empty mask as "no mask").
void runMaskTool(Item_ar *item, const std::string &projectFolder, const std::string &outFolder)
{
    const std::string faceName = item->getFaceName();
    if (!isSafeFileName(faceName)) {
        mxTrace("invalid face name:%s\n", faceName.c_str());
        PackController::addProblem(PackController::tr("%1 cannot be a file name; its meshes are not packed.")
                                       .arg(mx::verbatim(faceName)));
        return;
    }
    const fs::path work = fs::path(toSlashPath(projectFolder)) / "mask_work";
    const std::string toolOut = (work / "save").string();
    runMaskToolOnCopy(item, work, toolOut);

    const std::string suffix = item->getHighRes() ? "_ext" : "";
    std::error_code ec;
    ImageBuffer faceTex;
    const std::string resTex = joinPath(toolOut, "res_tex/" + faceName + suffix + ".png");
    if (fs::is_regular_file(resTex, ec) && faceTex.imread(resTex)) {
        const std::string webp = joinPath(outFolder, faceName + ".webp");
        // The items belong to the window's thread; a pack beside the window changes them there.
        if (faceTex.imwrite(webp))
            mx::runOnGuiThread([&] { item->setFaceTexPath(webp); });
        else
            mxTrace("save face texture failed:%s\n", webp.c_str());
    }

    const std::string maskDir = joinPath(toolOut, "prop_file/mask_" + faceName + suffix);
    const std::pair<std::string, std::string> copies[2] = {
        {joinPath(maskDir, faceName + suffix + ".bin"), joinPath(outFolder, faceName + ".bin")},
        {joinPath(maskDir, "mvc" + suffix + ".bin"), joinPath(outFolder, "mvc.bin")},
    };
    for (const auto &c : copies) {
        if (fs::is_regular_file(c.first, ec) && vrk::cp(c.first, c.second))
            continue;
        mxTrace("mask output missing:%s\n", c.first.c_str());
        if (!PackController::writeTextFile(c.second, std::string()))
            mxTrace("can not write %s\n", c.second.c_str());
    }
    // The tool's working folders stay in our own folder and go with it.
    mx::removeAllSafely(work.string());
}

} // namespace

std::string TexFrame::toJson() const
{
    std::string s = "\t\t\t{\n";
    s += "\t\t\t\t\"v\":[" + numberList(v) + "],\n";
    s += "\t\t\t\t\"vt\":[" + numberList(vt) + "],\n";
    s += "\t\t\t\t\"bigtexidx\":" + intToString(bigtexidx) + "\n";
    s += "\t\t\t}";
    return s;
}

std::string Node2d::framesToJson() const
{
    std::string s;
    for (std::size_t i = 0; i < texture_frames.size(); ++i) {
        if (i)
            s += ",\n";
        s += texture_frames[i].toJson();
    }
    return s;
}

std::string Node2d::toJson() const
{
    auto str = [](const std::string &v) { return "\"" + jsonEscape(v) + "\""; };
    std::string s = "\t{\n";
    s += "\t\t\"name\":" + str(name) + ",\n";
    s += "\t\t\"type\":" + str(type) + ",\n";
    s += "\t\t\"path\":" + str(path) + ",\n";
    s += "\t\t\"fps\":" + intToString(fps) + ",\n";
    s += "\t\t\"frameCnt1Loop\":" + intToString(frameCnt1Loop) + ",\n";
    s += "\t\t\"rotationType\":" + intToString(rotationType) + ",\n";
    s += "\t\t\"triggerstart\":" + str(triggerstart) + ",\n";
    s += "\t\t\"startaction\":" + str(startaction) + ",\n";
    s += "\t\t\"needkeepfaceaction\":" + intToString(needkeepfaceaction) + ",\n";
    s += "\t\t\"triggerend\":" + str(triggerend) + ",\n";
    s += "\t\t\"endaction\":" + str(endaction) + ",\n";
    s += "\t\t\"looptype\":" + str(looptype) + ",\n";
    s += "\t\t\"loopcnt\":" + intToString(loopcnt) + ",\n";
    s += "\t\t\"nodetype\":" + intToString(nodetype) + ",\n";
    s += "\t\t\"root\":" + intToString(root) + ",\n";
    s += "\t\t\"hightavo\":1,\n";
    if (enable_depth_test)
        s += "\t\t\"enable_depth_test\":1,\n";
    if (betriggered)
        s += "\t\t\"betriggered\":1,\n";
    s += std::string("\t\t\"isactiveonce\":") + (isactiveonce ? "1" : "0") + ",\n";
    s += "\t\t\"triggerNextNodes\":[";
    for (std::size_t i = 0; i < triggerNextNodes.size(); ++i) {
        if (i)
            s += ",";
        s += str(triggerNextNodes[i]);
    }
    s += "],\n";
    s += "\t\t\"childNodes\":[";
    for (std::size_t i = 0; i < childNodes.size(); ++i) {
        if (i)
            s += ",";
        s += intToString(childNodes[i]);
    }
    s += "],\n";
    s += "\t\t\"base_vertex\":" + intToString(base_vertex) + ",\n";
    s += "\t\t\"texture_frames\":[\n" + framesToJson() + "\n" + "\t\t]\n" + "\t}";
    return s;
}

int PackController::findLongestFramePath(const std::vector<Node2d> &nodes, int index)
{
    std::set<int> visited;
    return longestPath(nodes, index, visited);
}

std::string PackController::compose2dDesc(const std::vector<Node2d> &nodes2d,
                                          const std::vector<Node2d> &nodesAr)
{
    std::string text = "[\n";
    for (std::size_t i = 0; i < nodes2d.size(); ++i) {
        if (i)
            text += ",\n";
        text += nodes2d[i].toJson();
    }
    if (!nodes2d.empty() && !nodesAr.empty())
        text += ",\n";
    for (std::size_t i = 0; i < nodesAr.size(); ++i) {
        if (i)
            text += ",\n";
        text += nodesAr[i].toJson();
    }
    text += "\n]";
    return text;
}

namespace {

/// The 2D and AR items of a pack, in item-list order, and the frames of each 2D item that
/// loaded (in frame order).
struct FlatItems
{
    std::vector<Item_2d *> items2d;
    std::vector<Item_ar *> itemsAr;
    std::map<const Item_2d *, std::vector<std::string>> frames;
};

/// True when the series' file name is a numbered frame, <prefix>_NNNNN ("%s_%05d").
bool isNumberedFrame(const atlas::FrameSeries &series)
{
    if (!series.hasPrefix || series.name.size() != series.prefix.size() + 6)
        return false;
    return std::all_of(series.name.end() - 5, series.name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

/// The frame files of a 2D item's texture: the numbered series from its first frame on when the
/// texture is a numbered frame, otherwise the picture itself as a series of one frame (the
/// views show it so, and it reaches the bundle so).
std::vector<std::string> framePathsOf(const std::string &texPath)
{
    std::vector<std::string> paths;
    const atlas::FrameSeries series = atlas::FrameSeries::fromPath(texPath);
    if (isNumberedFrame(series)) {
        mxTrace("\n%s\n%s\n%s\n%s\n%s\n\n", texPath.c_str(), series.folder.c_str(),
                series.name.c_str(), series.ext.c_str(), series.prefix.c_str());
        // A series numbered from 00001 (or from the frame the user picked) is packed from there.
        const int first = atlas::firstFrame(series);
        const int count = atlas::walkFrames(series, [&](int index, const std::string &framePath) {
            mxTrace("framename:%s\n", series.frameName(index).c_str());
            paths.push_back(framePath);
        }, first);
        if (first + count < atlas::kMaxFrames)
            mxTrace("framename:%s\n", series.frameName(first + count).c_str());
        return paths;
    }
    std::error_code ec;
    mxTrace("single picture:%s\n", texPath.c_str());
    if (!texPath.empty() && fs::is_regular_file(toSlashPath(texPath), ec))
        paths.push_back(texPath);
    return paths;
}

/// Collects the 2D and AR items and loads every frame of the 2D items' series into pass (the frames
/// of a series are decoded several at a time). A frame
/// that cannot be read is left out of its series (and named by the atlas pass); an item left
/// with no frame is named in the problems.
FlatItems collectFrames(const PackContext &context, AtlasPass &pass)
{
    FlatItems flat;
    std::set<std::string> failed;
    for (Item *item : context.items) {
        if (!item)
            continue;
        if (item->getType() == ItemType_ar) {
            flat.itemsAr.push_back(static_cast<Item_ar *>(item));
            continue;
        }
        if (item->getType() != ItemType_2d)
            continue;
        auto *it = static_cast<Item_2d *>(item);
        flat.items2d.push_back(it);
        mxTrace("%s %f %f %f\n", it->getName().c_str(), it->getX(), it->getY(), it->getZ());
        if (!it->m_leftOutFile.empty()) {
            // Its picture was left out at open: no frame (not the placeholder it shows), no node.
            flat.frames[it];
            PackController::addProblem(mxpack::leftOutProblem(it->getName(), it->m_leftOutFile));
            continue;
        }

        const std::string texPath = it->getTexPath();
        const bool keepFull = isFixedLayer(it);
        std::vector<std::string> &frames = flat.frames[it];
        std::vector<std::string> paths;
        for (const std::string &framePath : framePathsOf(texPath)) {
            if (!failed.count(framePath))
                paths.push_back(framePath);
        }
        mxpack::addFrames(pass, paths, keepFull);
        for (const std::string &framePath : paths) {
            if (pass.frameMap.count(framePath))
                frames.push_back(framePath);
            else
                failed.insert(framePath);
        }
        pass.frameCounts[PackController::frameSeriesPath(texPath)] = static_cast<int>(frames.size());
        if (frames.empty()) {
            mxTrace("no frames for %s:%s\n", it->getName().c_str(), texPath.c_str());
            PackController::addProblem(
                PackController::tr("The 2D item %1 has no picture that can be packed (%2); it is left out of the bundle.")
                    .arg(mx::verbatim(it->getName()), mx::verbatim(texPath)));
        }
    }
    return flat;
}

/// The name of a 2D item's node: its own name with the suffixes of its layer kinds.
std::string nodeName(const Item_2d *it, bool &bgSeg)
{
    std::string name = it->getName();
    if (it->getIsBackground())
        name += "_fg";
    if (it->getIsFullScreen())
        name += it->getIsLandscape() ? "_fcl" : "_fcp";
    if (it->getIsBackground2()) {
        name += "_bgseg";
        bgSeg = true;
    }
    if (it->getIsBackground3())
        name += it->getIsLandscape() ? "_fcbgl" : "_fcbgp";
    if (it->getIsTrackHand())
        name += "_hnd";
    return name;
}

/// Copies the animation settings of a 2D item into its node.
void fillNodeSettings(Node2d &node, const Item_2d *it, int frameCount)
{
    node.fps = static_cast<int>(it->getFPS());
    node.type = "billboard_ex2";
    node.texture_frames.assign(static_cast<size_t>(frameCount), TexFrame());
    node.triggerstart = it->getTriggerStartName();
    node.startaction = it->getStartAction();
    node.triggerend = it->getTriggerEndName();
    node.endaction = it->getEndAction();
    node.looptype = it->getLoopTypeName();
    node.loopcnt = it->getLoopCnt();
    node.nodetype = it->getNodeType();
    node.needkeepfaceaction = it->getNeedKeepFaceAction() ? 1 : 0;
    node.hightavo = it->getHighTavo();
    node.enable_depth_test = it->getEnableDepthTest();
    node.betriggered = it->getBeTriggered();
    node.isactiveonce = it->getIsActiveOnce();
    node.frameCnt1Loop = frameCount;
    node.rotationType = it->getRotationType();
}

/// The 2D nodes, by depth: only items with frames get a node, and the links between nodes are
/// numbered by node position. A link to an item without a node goes on along that item's own
/// next item (a group whose first member has no frame starts with the next member), and no
/// link names a node that does not exist.
std::vector<Node2d> build2dNodes(const AtlasPass &pass, const FlatItems &flat, bool &bgSeg)
{
    auto holder = MainDataHolder::getInstance();
    static const std::vector<std::string> none;
    auto framesOf = [&flat](const Item *it) -> const std::vector<std::string> & {
        const auto found = flat.frames.find(static_cast<const Item_2d *>(it));
        return found == flat.frames.end() ? none : found->second;
    };
    std::map<const Item *, int> nodeIndex;
    for (const Item_2d *it : flat.items2d) {
        if (!framesOf(it).empty()) {
            const int next = static_cast<int>(nodeIndex.size());
            nodeIndex[it] = next;
        }
    }
    auto indexOf = [&nodeIndex](const Item *it) {
        const auto found = nodeIndex.find(it);
        return found == nodeIndex.end() ? -1 : found->second;
    };
    auto linkTo = [&indexOf](const Item *next) {
        std::set<const Item *> seen;
        while (next && seen.insert(next).second) {
            const int index = indexOf(next);
            if (index >= 0)
                return index;
            // A group without a node has no chain of its own to go on with.
            if (next->getType() != ItemType_2d)
                break;
            const auto *item = static_cast<const Item_2d *>(next);
            next = item->getNodeType() == Item2dNodeType_group || item->m_children.empty() ? nullptr
                                                                                       : item->m_children.front();
        }
        return -1;
    };

    std::vector<Node2d> nodes;
    for (Item_2d *it : flat.items2d) {
        const std::vector<std::string> &frames = framesOf(it);
        const int n = static_cast<int>(frames.size());
        if (n == 0)
            continue;
        nodes.emplace_back();
        Node2d &node = nodes.back();
        Vec3f head(0.0f, 0.0f, 0.0f);
        if (it->getIsFullScreen() || it->getIsBackground() || it->getIsBackground2()
            || it->getIsBackground3()) {
            node.base_vertex = -2;
        } else {
            node.base_vertex = holder->findNearestHeadVertex(it, head);
        }
        if (!it->getQuad() || !it->getQuad()->getNode()) {
            mxTrace("error! pobj==nullptr\n");
            continue;
        }
        node.name = nodeName(it, bgSeg);
        fillNodeSettings(node, it, n);

        for (const Item *next : it->m_children) {
            const int index = linkTo(next);
            if (index >= 0)
                node.childNodes.push_back(index);
        }
        node.triggerNextNodes = it->m_triggerNextNodes;
        node.root = indexOf(it->m_parent);
        if (node.nodetype != Item2dNodeType_group && node.root >= 0 && !node.childNodes.empty()
            && node.childNodes.front() == node.root)
            node.nodetype = Item2dNodeType_lastMember;

        node.texture_frames.clear();
        std::set<int> pages;  // the atlas pages the item's frames lie on
        for (int j = 0; j < n; ++j) {
            const std::string &framePath = frames[static_cast<size_t>(j)];
            const auto found = pass.frameMap.find(framePath);
            if (found == pass.frameMap.end()
                || found->second.atlasIndex >= static_cast<int>(std::min(pass.sizes.size(), pass.names.size()))) {
                mxTrace("error!");
                continue;
            }
            const TexRect &r = found->second;
            mxTrace("framename: %s lbrtwh[%d,%d,%d,%d,%d,%d]\n", framePath.c_str(), r.left,
                        r.bottom, r.right, r.top, r.width, r.height);
            const auto &size = pass.sizes.at(static_cast<size_t>(r.atlasIndex));
            node.texture_frames.emplace_back();
            fillFrame(node.texture_frames.back(), r, size.first, size.second, it, head);
            if (pages.insert(r.atlasIndex).second)
                PackController::noteFileUser(pass.names[static_cast<size_t>(r.atlasIndex)], it->getName());
        }
        node.frameCnt1Loop = static_cast<int>(node.texture_frames.size());
    }
    return nodes;
}

/// Group rules: a group's last member stays on its last frame when the group does, and a group
/// lasts as long as its longest member chain.
void applyGroupRules(std::vector<Node2d> &nodes)
{
    for (Node2d &node : nodes) {
        if (node.nodetype == Item2dNodeType_lastMember && node.root >= 0
            && node.root < static_cast<int>(nodes.size())
            && nodes[static_cast<size_t>(node.root)].looptype == "loop1stay")
            node.looptype = "loop1stay";
    }
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
        Node2d &node = nodes[static_cast<size_t>(i)];
        if (node.nodetype != Item2dNodeType_group)
            continue;
        node.frameCnt1Loop = PackController::findLongestFramePath(nodes, i);
        mxTrace("findLongestFramePath:%s,total:%d", node.name.c_str(), node.frameCnt1Loop);
    }
}

/// Writes armesh.json for an AR item (the last AR item in depth order wins).
void writeArMesh(const Item_ar *it, const std::string &outFolder)
{
    const std::string armesh = "{\"name\":\"" + jsonEscape(it->getFaceName())
                               + "\", \"advblend\":" + (it->getAdvBlend() ? "1" : "0")
                               + ", \"highres\":" + (it->getHighRes() ? "1" : "0") + "}";
    if (!PackController::writeTextFile(outFolder + "armesh.json", armesh))
        mxTrace("can not open file:%s\n", (outFolder + "armesh.json").c_str());
}

/// The AR nodes, in depth order: each item's texture converted into out/, its mask, and
/// armesh.json.
std::vector<Node2d> buildArNodes(const PackContext &context, const std::vector<Item_ar *> &itemsAr)
{
    auto holder = MainDataHolder::getInstance();
    const std::string &outFolder = context.outFolder;
    // The face masks' files keep the names the player looks for (<face>.webp, <face>.bin and
    // mvc.bin): they are claimed before any AR texture is named, so a texture of the face's
    // base name gets a name of its own instead of being replaced by the face texture.
    const std::string maskOwner = PackController::tr("the AR face mask").toStdString();
    std::set<Item_ar *> maskRefused;
    for (Item_ar *it : itemsAr) {
        if (it->getFacePath().empty() || !isSafeFileName(it->getFaceName()))
            continue;
        const std::vector<std::pair<std::string, std::vector<std::string>>> maskFiles = {
            {it->getFaceName(), {".webp", ".bin"}}, {std::string("mvc"), {".bin"}}};
        for (const auto &file : maskFiles) {
            const std::string &base = file.first;
            std::string holderName;
            if ((PackController::isReservedName(base) || !context.names->claimFile(base, file.second, maskOwner, holderName))
                && maskRefused.insert(it).second) {
                PackController::addProblem(
                    PackController::tr("The face mask of %1 is not packed: its file %2 would replace another file of "
                                       "the bundle. Rename the face photo.")
                        .arg(mx::verbatim(it->getName()),
                             mx::verbatim(base)));
            }
        }
    }
    auto packMask = [&](Item_ar *it) {
        if (!it->getFacePath().empty() && !maskRefused.count(it))
            runMaskTool(it, context.projectFolder, outFolder);
    };
    std::vector<Node2d> arNodes;
    for (Item_ar *it : itemsAr) {
        mx::runOnGuiThread([&] {
            if (it->getHighRes() && it->getTexPath() == holder->m_defaultArTexPath)
                it->setTexPath(holder->m_arExTexPath);
            else if (!it->getHighRes() && it->getTexPath() == holder->m_arExTexPath)
                it->setTexPath(holder->m_defaultArTexPath);
            it->setTexName(atlas::FrameSeries::fromPath(it->getTexPath()).name);
        });
        // Two AR items with one texture share its file; two textures with one base name get a
        // file each.
        std::string written;
        if (context.names->written(it->getTexPath(), written) && !written.empty()) {
            arNodes.emplace_back();
            arNodes.back().name = it->getName() + "_ar";
            arNodes.back().path = written;
            packMask(it);
            writeArMesh(it, outFolder);
            continue;
        }
        ImageBuffer texture;
        if (!texture.imread(it->getTexPath())) {
            mxTrace("load ar mesh error\n");
            PackController::addProblem(PackController::tr("Texture %1 of %2 could not be loaded; the item is left out.")
                                           .arg(mx::verbatim(it->getTexPath()),
                                                mx::verbatim(it->getName())));
            continue;
        }
        arNodes.emplace_back();
        Node2d &node = arNodes.back();
        node.name = it->getName() + "_ar";
        written = PackController::writePackedTexture(
            context, texture, outFolder, context.names->textureBase(it->getTexPath(), it->getTexName()), true);
        context.names->setWritten(it->getTexPath(), written);
        if (written.empty())
            mxTrace("save ar texture faild\n");
        else
            mxTrace("save ar tex to: %s\n", joinPath(outFolder, written).c_str());
        node.path = written;
        mxTrace("ar tex saved\n");

        packMask(it);

        writeArMesh(it, outFolder);
    }
    return arNodes;
}

template <typename T>
void sortByDepth(std::vector<T *> &items)
{
    std::stable_sort(items.begin(), items.end(), [](const T *a, const T *b) { return a->getZ() < b->getZ(); });
}

} // namespace

PackResult mxpack::packBigTex(const PackContext &context)
{
    auto status = StatusBarController::instance();
    std::error_code ec;
    mx::makeFoldersSafely(context.outFolder);

    mxTrace("begin PackController::packBigTex\n");
    mxTrace("items:%d\n", static_cast<int>(context.items.size()));

    AtlasPass pass;
    FlatItems flat = collectFrames(context, pass);
    status->addProgress(5);

    // Atlases (a failed size check stops the 2D pack).
    const PackResult atlases = runAtlasPass(context, pass, AtlasKind::Flat2d, context.outFolder);
    if (!atlases.ok)
        return atlases;
    sortByDepth(flat.itemsAr);
    sortByDepth(flat.items2d);

    bool bgSeg = false;
    std::vector<Node2d> nodes = build2dNodes(pass, flat, bgSeg);
    status->addProgress(5);
    applyGroupRules(nodes);

    // AR pass, in depth order.
    const std::vector<Node2d> arNodes = buildArNodes(context, flat.itemsAr);

    mxTrace("\n\n json:\n\n");
    const std::string text = PackController::compose2dDesc(nodes, arNodes);
    mxTrace("%s", text.c_str());
    status->addProgress(5);

    const std::string descPath = joinPath(context.projectFolder, "/out/2d_desc.json");
    const PackResult desc = writeOutputFile(descPath, text);
    if (!desc.ok) {
        mxTrace("can not open file:%s\n", descPath.c_str());
        return desc;
    }

    const PackResult scripts = copy2dScripts(context, flat.items2d, bgSeg);
    if (!scripts.ok)
        return scripts;
    mxTrace("pack bigtex json js end\n");
    return PackResult::success();
}

bool PackController::packBigTex()
{
    return mxpack::succeeded(mxpack::packBigTex(PackContext::fromHolder(g_packProjectName)));
}
