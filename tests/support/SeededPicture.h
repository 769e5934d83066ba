#pragma once

// Small PNG files whose pixels depend on a seed: two seeds give two different files, so a test
// can tell which source a copy or a bundle's picture came from.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ImageBuffer.h"

namespace mxtest {

/// Writes a side x side RGBA picture for seed at path (making its folder) and returns path.
inline std::string writeSeededPng(const std::string& path, int seed, int side = 4)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ImageBuffer image;
    std::vector<unsigned char> px(static_cast<std::size_t>(side) * side * 4);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>(seed * 37 + i * 3);
    image.create(side, side, 4, px.data());
    EXPECT_TRUE(image.imwrite(path)) << path;
    return path;
}

} // namespace mxtest
