#pragma once

#include <string>
#include <string_view>

class CFinalFormat;

// Re-quantisation of an unpacked avatar's SDK mesh file ("avatar.bin" + "avatar.json"): the
// positions of every dynamic mesh get per-axis scales wide enough for any mix of its 46 blend
// shapes. Normals, texture coordinates, extra streams and indices are written back as read.

/// Reads <folder>/avatar.json and avatar.bin into format, re-quantises it and saves it under the
/// same names (new files written beside the old ones, then renamed over them, so a failure never
/// loses the old pair). blendShapeNum becomes every drawcall's "blendshapenum". Returns false,
/// with a console line, when a file is missing or unreadable, the index does not parse, any offset
/// or length in it does not fit its section or the file, or the new files cannot be written; the
/// old files are then intact.
bool EnlargeQuantize(CFinalFormat &format, const std::string &folder, int blendShapeNum);

/// The in-memory part: loads the index text and .bin bytes into format and re-quantises it. On
/// failure format is unchanged and error holds the reason.
bool enlargeQuantizeData(CFinalFormat &format, std::string_view json, std::string_view bin,
                         std::string *error = nullptr);

/// Re-quantises the dynamic drawcalls of a loaded format in place. On failure (a drawcall whose
/// offsets or run descriptors fall outside the sections, or that has no 47 range entries) format
/// is unchanged and error holds the reason.
bool enlargeQuantizeLoaded(CFinalFormat &format, std::string *error = nullptr);
