#pragma once

// The face mask of an AR bundle: the mask tool's face file and mean-value-coordinate file (layouts
// in mxmaskdata.h), turned into a mesh in texture space whose vertices follow tracked landmarks.

#include <cstdint>
#include <string>
#include <vector>

namespace tavo {

struct ArMask
{
    std::vector<std::uint32_t> corners;  ///< landmark index of each polygon corner
    /// Mesh vertices: the head vertices inside the mask, then the polygon corners themselves.
    std::vector<float> uv;               ///< 2 per vertex, texture coordinates (v up)
    std::vector<float> weights;          ///< corners.size() per vertex, adding up to 1
    std::vector<int> triangles;          ///< 3 per triangle, inside the polygon

    bool empty() const { return triangles.empty(); }
    std::size_t vertexCount() const { return uv.size() / 2; }

    /// Image positions (2 per vertex) of the mesh for a face's 75 landmarks (150 floats).
    void place(const float* landmarks, std::vector<float>& xy) const;
};

/// Reads the two files' bytes into a mask; false with a reason (the mask is then empty) when
/// either is missing, empty, truncated or inconsistent.
bool readArMask(const std::string& faceFile, const std::string& mvcFile, ArMask& mask, std::string& error);

} // namespace tavo
