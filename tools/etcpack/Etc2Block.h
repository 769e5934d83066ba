#pragma once

// The ETC2 RGB colour block (also the colour half of an ETC2 RGBA8 block): 64 bits, big-endian.
// Besides the two ETC1 modes (individual and differential) it has three modes reached through
// differential colours that leave the 5-bit range: T (red overflows), H (green overflows) and
// planar (blue overflows). The encoder starts from the ETC1 block (the same bytes as libetc1)
// and keeps whichever mode gives the smallest squared RGB error. A mode is searched only where
// a cheap floor of its error (what the least-squares plane, or the two colour groups across
// grey, leave) lies under the best error so far.

#include <cstdint>

namespace etc2 {

/// Encodes one 4x4 block. rgb holds pixel (x, y) at (y * 4 + x) * 3 in red, green, blue order;
/// bit y * 4 + x of mask tells which pixels lie inside the image (the others are ignored when
/// errors are counted). thorough widens the search of every mode. Returns the squared RGB error
/// of the block's decoded pixels that count.
long encodeColourBlock(const std::uint8_t rgb[48], unsigned mask, bool thorough, std::uint8_t out[8]);

} // namespace etc2
