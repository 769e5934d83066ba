#pragma once

// What a phone bundle can hold: the one definition of the limits that the preview's bundle reader
// enforces and that the packer checks before it writes a bundle. Header only, so that the packer
// uses the same numbers without linking the preview's library.

#include <cstddef>

namespace tavo {

constexpr std::size_t kMaxEntries = 4096;           ///< files in the archive
constexpr std::size_t kMaxEntryBytes = 64u << 20;   ///< one inflated binary entry
constexpr std::size_t kMaxTextBytes = 4u << 20;     ///< one descriptor or script
/// One shader text: the preview compiles it on the window's thread at the item's first frame, so
/// its length is that frame's work (a shipped shader holds a few KB).
constexpr std::size_t kMaxShaderBytes = 256u << 10;
constexpr std::size_t kMaxTotalBytes = 256u << 20;  ///< every entry read, inflated

/// One picture: at most this many pixels on a side and in all.
constexpr long long kMaxImageSide = 8192;
constexpr long long kMaxImagePixels = 4096LL * 4096LL;
/// The decoded pixels of all the pictures of one bundle.
constexpr long long kMaxBundlePixels = 64LL << 20;

constexpr long long kMaxVertices = 1 << 21;       ///< every drawcall's vertices together
constexpr long long kMaxIndices = 12LL << 20;     ///< every drawcall's indices together
constexpr long long kMaxShapes = 1024;            ///< blend shapes of one drawcall
constexpr long long kMaxShapeValues = 8LL << 20;  ///< blend-shape values looked at, all drawcalls
constexpr std::size_t kMaxAnimations = 256;
constexpr long long kMaxKeyFloats = 16LL << 20;   ///< animation keys of the whole bundle
constexpr int kMaxJpegScans = 64;

/// The nodes of a bundle have at most this many entries (groups and members included).
constexpr std::size_t kMaxNodes = 4096;

/// A bundle's decoded meshes, animations, nodes and texts may take this many times the bundle's
/// own bytes (its pictures are limited by their pixels), or kDecodedFloorBytes when that is more:
/// the ratio measures how well the content compresses, not the work it is, so it holds only for
/// bundles too large for any designer's project (a held pose or a repeated script zips to almost
/// nothing). Under the floor a stranger's bundle costs at most a few tenths of a second to read.
constexpr long long kDecodedPerBundleByte = 16;
constexpr long long kDecodedFloorBytes = 64LL << 20;
/// Every decoded byte of one bundle, pictures included (a picture takes 4 bytes a pixel).
constexpr long long kMaxDecodedBytes = 320LL << 20;

/// True when a file of this name is read as text (descriptor, shader, script).
inline bool isTextEntry(const char *name, std::size_t length)
{
    auto endsWith = [&](const char *suffix, std::size_t n) {
        if (length < n)
            return false;
        for (std::size_t i = 0; i < n; ++i)
            if (name[length - n + i] != suffix[i])
                return false;
        return true;
    };
    return endsWith(".json", 5) || endsWith(".glsl", 5) || endsWith(".js", 3);
}

} // namespace tavo
