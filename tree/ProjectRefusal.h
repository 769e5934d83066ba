#pragma once

// The reason a project file was refused, as the user reads it.
#include <QString>

#include "tree/ProjectFile.h"

namespace mxproj {

/// The refusal's text in the interface language (context "ProjectFile"), its values filled in.
QString translated(const Refusal& refusal);

} // namespace mxproj
