#pragma once

#include <QString>

#include <string>

namespace mx {

/// text as the user reads it: every reason carried in it (platform/os/Reason.h) in the interface
/// language, its names, paths and numbers as they stand. Text outside a reason is already in
/// the interface language and stays as it is. The status bar and the prompts show their texts
/// through it.
QString shownText(const QString& text);

/// The reason given in the carried form, in the interface language (shownText of it).
QString shownText(const std::string& carried);

} // namespace mx
