#pragma once

#include <string>

/// The interface language the user chose, kept in the editor configuration (member "Language" of
/// data/config/mxconfig.json: 1 Chinese, 2 English), and the one catalogue installed for it.
namespace language {

constexpr int Chinese = 1;
constexpr int English = 2;

/// The language stored in the configuration file at configPath; 0 when none (or the file does
/// not read).
int stored(const std::string& configPath);

/// Writes language into the configuration file, keeping every other member. False when the file
/// does not read or cannot be written.
bool store(const std::string& configPath, int language);

/// Installs the catalogue of language from rootPath/data/language in place of the one installed
/// before through this function, so texts never mix two catalogues, and Qt's own catalogue of
/// the language (data/language/qtbase_zh_CN.qm for Chinese) for Qt's dialogs and buttons. True
/// when the editor's catalogue was found.
bool install(const std::string& rootPath, int language);

/// Removes the catalogues installed through install, if any: texts read their source again.
void uninstall();

} // namespace language
