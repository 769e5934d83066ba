#pragma once

// The steps of a pack as functions of a PackContext. PackController's static methods of the same
// names forward to them with the open project's context. A step that can stop the pack returns a
// PackResult with the reason; problems that leave the pack going are collected by
// PackController::addProblem.

#include "pack/AtlasPacker.h"
#include "pack/PackContext.h"

#include <cstddef>
#include <string>
#include <vector>

class CFinalFormat;
class Item_2d;
class Item_3d;

namespace mxpack {

/// True when result is ok; otherwise its reason joins the problems of the running pack (for the
/// forwarding methods, whose callers take a bool).
bool succeeded(const PackResult &result);
/// The problem line of an entry (or item) named name that the user left out at open: it names
/// file, outside the project's folder, and is packed as nothing.
QString leftOutProblem(const std::string &name, const std::string &file);
/// Writes text to path through a temporary file; the failure names the file and the cause.
PackResult writeOutputFile(const std::string &path, const std::string &text);

// --- pipeline (PackController.cpp) --------------------------------------------------------------
/// Runs the build and zip stages that packType selects (see PackController::pack).
PackResult runPack(PackContext &context, int packType, bool clean);
/// Refuses, naming it, a folder the pack uses (out, zip, build, ...) that is a link or a file:
/// called before the pack removes or writes anything.
PackResult checkFolders(const PackContext &context);
/// Removes the old bundles and the files below out/ (links themselves, never what they name);
/// refused without removing anything while checkFolders refuses.
PackResult clearOutDir(const PackContext &context);
/// Copies fcopy/ into out/ entry by entry; each entry that cannot be copied (a link that is
/// dangling or leads outside the project, a file over a folder) is named in the pack's problems
/// and the others are still copied. False when an entry was left out.
bool forceCopy(const PackContext &context);
/// How forceCopy finds fcopy/<name>: Copied when it copies a file (a file, or a link to one inside
/// the project), Link when only a link is there that it does not follow, else Missing.
enum class FcopyFile { Missing, Copied, Link };
FcopyFile fcopyFile(const PackContext &context, const std::string &name);

// --- texture atlases (PackController_atlas.cpp) -------------------------------------------------
/// Loads a frame image into pass unless the pass holds it already; true when it was added (a
/// frame that fails to load is reported and not added).
bool addFrame(AtlasPass &pass, const std::string &framePath, bool keepFull);
/// addFrame for each path in turn, with the same rectangles, held pixels and problems in the same
/// order, but the frames decoded several at a time: a window of at most one atlas page of pixels
/// is decoded at once beside what the pass holds. Returns how many frames were added.
int addFrames(AtlasPass &pass, const std::vector<std::string> &framePaths, bool keepFull);
/// Sort, size check and placement of pass.rects, with the packer's console trace.
PackResult placeFrames(AtlasPass &pass, AtlasKind kind);
/// Placement, composition, atlas files and the atlas list file in the context's out folder.
PackResult runAtlasPass(const PackContext &context, AtlasPass &pass, AtlasKind kind,
                        const std::string &outFolder);

// --- 2D and AR (PackController_2d.cpp, PackController_scripts.cpp) ----------------------------
PackResult packBigTex(const PackContext &context);
PackResult copy2dScripts(const PackContext &context, const std::vector<Item_2d *> &sorted2d,
                         bool bgSeg);
PackResult copyTopScript(const PackContext &context);
bool copyHand(const PackContext &context);

// --- 3D (PackController_materials.cpp, PackController_3d.cpp) -----------------------------------
PackResult generate3dJson(const PackContext &context);
PackResult pack3d(const PackContext &context);
/// Converts the pictures a row's materials name into out/ (once per source picture, each under
/// a name of its own) and names the written files in the drawcalls that the row's conversion
/// appended to format from index first.
void packMaterialTextures(const PackContext &context, const Item_3d &row, CFinalFormat &format,
                          std::size_t first);

// --- Avix (PackController_avix.cpp, PackController_camera.cpp) ----------------------------------
PackResult packAvatar(const PackContext &context);
PackResult packCamera(const PackContext &context);

// --- zip and bundles (PackController_zip.cpp) ---------------------------------------------------
PackResult packBundle(const PackContext &context);
PackResult copySarvikTemplate(const PackContext &context);
/// Reads the zip at zipPath with the preview's own bundle reader (PackController_check.cpp): fails,
/// with the reader's reason, exactly when the preview would refuse to load it.
PackResult checkZippedBundle(const std::string &zipPath);

} // namespace mxpack
