#pragma once

#include <string>

namespace mx {

/// Replaces the file at path with bytes so that a reader never sees a half-written file: the
/// bytes go to a temporary file in the same folder, are flushed to disk and renamed over path.
/// With keepBackup the previous file (when there is one) is kept as path + ".bak". On failure
/// the file at path is left as it was, the temporary file is removed, and error (when given)
/// holds a one-line English reason.
/// The new file keeps the permission bits of the file it replaces; a file with several hard
/// links is replaced under this name only (the other names keep the old bytes).
/// A link at path is followed, except inside the open project's folder and the folder of all
/// projects (a project may come from someone else): there the link itself is replaced and a
/// path whose folder leads outside that folder through a link is refused.
bool writeFileSafely(const std::string& path, const std::string& bytes, bool keepBackup = false,
                     std::string* error = nullptr);

/// Copies the regular file src to dst the same way: dst is only replaced once the whole source
/// has been read and written. A source that is no regular file (missing, a folder) fails and
/// leaves dst untouched.
bool copyFileSafely(const std::string& src, const std::string& dst, std::string* error = nullptr);

} // namespace mx
