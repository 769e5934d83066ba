#pragma once

#include <string>
#include <vector>

namespace mxos {

/// Finds an external program by one rule: each of the shipped places in order (a file counts
/// only when it is executable), then each name on the search path (QStandardPaths::
/// findExecutable, the way the process runner starts programs). Nothing is run to look, and no
/// shell is asked. Returns the program's path, or an empty string when none is found.
std::string findTool(const std::vector<std::string>& shippedPaths,
                     const std::vector<std::string>& namesOnPath);

/// The 7-Zip program of the program folder root: root/data/tools/7z, root/bins/7zz or
/// root/bins/7z when shipped there, else 7zz or 7z on the search path; empty when none is found.
std::string findSevenZip(const std::string& root);

} // namespace mxos
