/*
 * Fills the shipped script templates with the project's values and writes them, with the shader,
 * hand and background-segmentation files they need, into the project's out/ folder. copy2dScripts
 * edits 2d_script.js by replacing the first occurrence of each marker; copyTopScript stamps
 * script.js and can split its Render function for AR. copyHand picks the hand model and class
 * count from the 2D items and writes config.json beside the model. Each function has a
 * PackController wrapper that builds its context from the pack's project name. copyReplacing
 * reports copy failures as pack problems, and the callers carry on.
 */
#include "pack/PackController.h"

#include "core/ProjectReads.h"
#include "core/Helpers.h"
#include "core/SafeWrite.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/Log.h"
#include "core/gui/ReasonText.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// One hand gesture: the model file's base name under data/hands/ and the class count written into
// config.json.
struct Gesture
{
    const char *name;
    int numClasses;
};

// Indexed by an item's hand-action number. Thirteen entries, so copyHand's default of 13 falls
// just past the end.
const Gesture kGestures[] = {
    {"thumb", 2}, {"six", 2},   {"cute", 2},  {"korheart", 2}, {"push", 2},
    {"hold", 2},  {"photo", 2}, {"greet", 2}, {"rock", 2},     {"cross", 2},
    {"onetwo", 8}, {"oneyeah", 8}, {"2018", 8},
};

bool readWhole(const std::string &path, std::string &text)
{
    // A script of the project is read inside its folder; the shipped ones from data/.
    return mx::readProjectFile(toSlashPath(path), &text);
}

// Only the first occurrence is replaced, and a missing marker leaves the text as it is. Each
// template marker is therefore filled once.
void replaceFirst(std::string &text, const std::string &marker, const std::string &with)
{
    const std::size_t at = text.find(marker);
    if (at != std::string::npos)
        text.replace(at, marker.size(), with);
}

/// Copies src over dst; a failure is reported to the user and the pack goes on.
bool copyReplacing(const std::string &src, const std::string &dst)
{
    // Filled by the exists and equivalent checks; a failed check makes the guard false, and the
    // copy is attempted.
    std::error_code ec;
    const fs::path s = toSlashPath(src), d = toSlashPath(dst);
    // A destination that is already the source file is left alone. Copying a file onto itself
    // could truncate it.
    if (fs::exists(d, ec) && fs::equivalent(s, d, ec))
        return true;
    std::string why;
    if (mx::copyFileQuickly(s.string(), d.string(), &why))
        return true;
    mxTrace("copy failed %s: %s\n", src.c_str(), why.c_str());
    // Reporting a problem instead of failing keeps the pack going. The callers ignore the return
    // value.
    PackController::addProblem(PackController::tr("Template file %1 could not be copied: %2")
                                   .arg(mx::verbatim(src), mx::reasonArg(why)));
    return false;
}

} // namespace

PackResult mxpack::copy2dScripts(const PackContext &context, const std::vector<Item_2d *> &sorted2d,
                                 bool bgSeg)
{
    auto holder = MainDataHolder::getInstance();
    const std::string &root = context.root;
    const std::string &project = context.projectFolder;
    const std::string &outFolder = context.outFolder;
    const std::string scriptTemplate = joinPath(root, "/data/tools/2d_template/2d_script.js");

    mxTrace("copy script begin\n");
    std::error_code ec;
    // A missing template is only reported here; the fill steps below still run on whatever
    // readWhole leaves in text.
    if (fs::is_regular_file(scriptTemplate, ec)) {
        mxTrace("tool script exist\n");
    } else {
        mxTrace("tool script does not exist\n");
        PackController::addProblem(PackController::tr("Template file %1 is missing.")
                                       .arg(mx::verbatim(scriptTemplate)));
    }

    // One hand script serves every hand-triggered item, so the copy stops after the first one
    // found.
    for (const Item_2d *it : sorted2d) {
        if (it->getTriggerStart() == TriggerType_handaction) {
            copyReplacing(joinPath(root, "/data/tools/2d_template/hands_script.js"),
                          joinPath(project, "/out/hands_script.js"));
            break;
        }
    }

    std::string text;
    readWhole(scriptTemplate, text);
    // The first "dummy" becomes, for example, "mypack_" followed by the version id.
    replaceFirst(text, "dummy", context.packName + "_" + g_versionId);

    std::string cases;
    // Each face action becomes one case of the template's switch, returning its condition
    // expression. Names and conditions are inserted unescaped.
    for (const FaceAction &action : holder->faceActionList()) {
        cases += "\n\t\t\tcase \"" + action.name + "\":\n";
        cases += "\t\t\t\treturn " + action.condition + ";\n";
        cases += "\t\t\t\tbreak;\n";
    }
    replaceFirst(text, "//#action", cases);

    // Background segmentation changes the leading '*' of each marker to '/'. The rest of the
    // marker text stays.
    if (bgSeg) {
        for (const char *marker : {"*back#1ground_seg", "*back#2ground_seg"}) {
            const std::size_t at = text.find(marker);
            if (at != std::string::npos)
                text[at] = '/';
        }
    }

    const std::string scriptOut = joinPath(project, "/out/2d_script.js");
    // Only a failed script write stops the step; the shader and segmentation copies below only
    // report problems.
    const PackResult written = writeOutputFile(scriptOut, text);
    if (!written.ok) {
        mxTrace("can not open file:%s\n", scriptOut.c_str());
        return written;
    }
    mxTrace("script name replaced\n");

    const std::string eyes = joinPath(root, "/data/tools/2d_template/2d_eyes.glsl");
    copyReplacing(eyes, joinPath(project, "/out/2d_eyes.glsl"));

    if (bgSeg) {
        mxTrace("copy background segmentation template begin\n");
        const std::string segDir = context.dataFolder + "/tools" + g_bgSegTemplateDir;
        // Files are found at any depth but copied flat by file name into outFolder. Two files with
        // one name end as the later one copied.
        if (fs::is_directory(toSlashPath(segDir), ec)) {
            mxTrace("copydir:%s\n", segDir.c_str());
            std::vector<std::string> files;
            listFilesRecursive(segDir, files);
            mxTrace("file count:%d\n", static_cast<int>(files.size()));
            for (const std::string &file : files) {
                mxTrace("copyfile:%s\n", file.c_str());
                copyReplacing(file, outFolder + fs::path(file).filename().string());
            }
        } else {
            mxTrace("copydir not exist\n");
            PackController::addProblem(PackController::tr("Template folder %1 is missing.")
                                           .arg(mx::verbatim(segDir)));
        }
        mxTrace("copy background segmentation template end\n");
    }
    return PackResult::success();
}

// Collapses the result to a bool through mxpack::succeeded.
bool PackController::copy2dScripts(const std::vector<Item_2d *> &sorted2d, bool bgSeg)
{
    return mxpack::succeeded(
        mxpack::copy2dScripts(PackContext::fromHolder(g_packProjectName), sorted2d, bgSeg));
}

PackResult mxpack::copyTopScript(const PackContext &context)
{
    mxTrace("PackController::copyTopScript begin\n");
    const std::string topTemplate = context.root + "/data/tools/3d_template/script.js";
    const std::string own = joinPath(context.templateFolder, "script.js");
    std::error_code ec;
    const bool shipped = fs::is_regular_file(toSlashPath(topTemplate), ec);
    // Fails when the shipped template is missing, or when the project's template folder has its
    // own script.js. Only the missing case adds a problem and a message; the other returns an
    // empty message.
    if (!shipped || (!context.templateFolder.empty() && fs::is_regular_file(toSlashPath(own), ec))) {
        mxTrace("top templatepath not exist\n");
        const QString missing = PackController::tr("Template file %1 is missing.")
                                    .arg(mx::verbatim(topTemplate));
        if (!shipped)
            PackController::addProblem(missing);
        // The project's own script.js takes the place of the shipped one: nothing to do.
        return PackResult::failure(shipped ? QString() : missing);
    }
    const std::string out = joinPath(context.projectFolder, "out/script.js");

    std::string text;
    if (!readWhole(topTemplate, text)) {
        mxTrace("can not open file:%s\n", topTemplate.c_str());
        return PackResult::failure(PackController::tr("Template file %1 could not be read.")
                                       .arg(mx::verbatim(topTemplate)));
    }
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // The marker becomes a comment holding milliseconds since the epoch, so each pack writes
    // different script text.
    replaceFirst(text, "//#Current", "//" + std::to_string(ms));
    // The inserted text closes Render right after its opening brace and opens RenderARMesh. The
    // template's Render body thus becomes RenderARMesh's body, and Render is left empty.
    if (context.wrapAr) {
        const std::string marker = "Render:function(params){";
        const std::size_t at = text.find(marker);
        if (at != std::string::npos)
            text.insert(at + marker.size(), "\n\t\t},\n\t\tRenderARMesh:function(params){\n");
    }
    const PackResult written = writeOutputFile(out, text);
    if (!written.ok) {
        mxTrace("can not open file:%s\n", out.c_str());
        return written;
    }
    mxTrace("PackController::copyTopScript end\n");
    return PackResult::success();
}

bool PackController::copyTopScript()
{
    // Takes ok directly, so a project with its own script.js returns false here.
    return mxpack::copyTopScript(PackContext::fromHolder(g_packProjectName)).ok;
}

bool mxpack::copyHand(const PackContext &context)
{
    // 13 is out of range for kGestures: without a hand-triggered 2D item, no model is copied and
    // two classes are written.
    int gesture = 13;
    // When several 2D items are hand-triggered, the last one's gesture is used.
    for (const Item *item : context.items) {
        if (item && item->getType() == ItemType_2d
            && item->getTriggerStart() == TriggerType_handaction)
            gesture = static_cast<const Item_2d *>(item)->getHandAct();
    }
    const bool known = gesture >= 0 && gesture < static_cast<int>(std::size(kGestures));
    // For example, gesture 10 picks "onetwo", copying onetwo.mxmodel as hand.mxmodel and writing 8
    // classes. An unknown number writes 2 classes.
    const int numClasses = known ? kGestures[gesture].numClasses : 2;

    const std::string out = joinPath(context.projectFolder, "out") + "/";
    if (known) {
        const std::string model =
            context.root + "/data/hands/" + kGestures[gesture].name + ".mxmodel";
        std::error_code ec;
        if (!fs::is_regular_file(toSlashPath(model), ec))
            PackController::addProblem(PackController::tr("The hand model %1 is not installed; hand gestures do not trigger this bundle.")
                           .arg(mx::verbatim(model)));
        else
            copyReplacing(model, out + "hand.mxmodel");
    }

    const std::string config = std::string("{") + "\"model_name\": \"hand.mxmodel\",\n"
                               + "\"model_threads\": 1,\n" + "\"image_width\": 300,\n"
                               + "\"image_height\": 300,\n" + "\"image_channels\": 3,\n"
                               + "\"prob_threshold\": 0.72,\n" + "\"num_classes\": "
                               + intToString(numClasses) + ",\n" + "\"keep_k\": 10,\n"
                               + "\"async_dectect\": 1,\n" + "\"debug_level\": 0\n" + "}\n";
    // A failed config write is only logged; copyHand returns true in every case.
    if (!PackController::writeTextFile(out + "config.json", config))
        mxTrace("can not open file:%sconfig.json\n", out.c_str());
    return true;
}

bool PackController::copyHand()
{
    return mxpack::copyHand(PackContext::fromHolder(g_packProjectName));
}
