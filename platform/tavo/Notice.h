#pragma once

// Messages of the layer for the user: why a bundle was refused, an item stopped or a frame was not
// drawn. Each one is printed on the console at once and kept until the caller takes it
// (mxTakeMessage), so the preview can show it in its status line.

#include <cstddef>
#include <string>

namespace tavo {

/// Prints "tavo: <text>" and keeps the text for takeNotice (the oldest are dropped past a few
/// dozen waiting).
void notice(const std::string& text);

/// The oldest message not taken yet; false when there is none.
bool takeNotice(std::string& text);

/// The bytes of the oldest message not taken yet; false when there is none.
bool oldestNoticeSize(std::size_t& size);

/// Forgets every waiting message.
void clearNotices();

} // namespace tavo
