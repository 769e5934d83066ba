#pragma once

// The points of a mesh import where a test can hold it (platform/os/StepGate.h), in the order the
// import passes them.

namespace mx::importgate {

/// An OBJ file is about to be read.
constexpr const char* ReadingObj = "import: reading OBJ";
/// The file has been read; its blend-shape files are about to be read.
constexpr const char* Converting = "import: converting";
/// The blend shapes are read; the file is about to be copied into the project.
constexpr const char* Copying = "import: copying";

} // namespace mx::importgate
