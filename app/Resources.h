#pragma once

/// Registers the built-in icons (":/MxEditor/data/qt/...") with Qt. The resource tree lives in
/// a static library, whose registration the linker would otherwise drop; calling this more than
/// once is harmless.
void initBuiltInResources();
