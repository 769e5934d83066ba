#pragma once

// The ETC1 colour block as Debian's etc1tool writes it: for both orientations of the two half
// blocks, the half averages become the base colours (differential when they lie close enough,
// else individual), each half takes the modifier table with the smallest weighted error
// (3 x red, 6 x green, 1 x blue squared), and the orientation with the smaller total wins; ties
// go to the lower table and to the side-by-side halves. The tables of all eight modifier rows are
// scored at once in vector lanes; every sum is an integer far below 2^24, so float lanes are
// exact and the choices are the same on every machine.

#include <cstdint>

namespace etc1 {

/// Encodes one 4x4 block into out (8 bytes, big-endian). rgb holds pixel (x, y) at
/// (y * 4 + x) * 3 in red, green, blue order; bit y * 4 + x of mask tells which pixels lie inside
/// the image (the others do not count and get index 0). Returns the plain squared RGB error of
/// the block's decoded pixels that count.
std::uint32_t encodeBlock(const std::uint8_t rgb[48], unsigned mask, std::uint8_t out[8]);

} // namespace etc1
