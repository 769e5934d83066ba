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
/// before through this function, so texts never mix two catalogues. True when it was found.
bool install(const std::string& rootPath, int language);

/// Removes the catalogue installed through install, if any: texts read their source again.
void uninstall();

} // namespace language
