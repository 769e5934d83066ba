#pragma once

// The pieces of the mask tool: the head meshes' texture layout, the face finder, the warp into
// the texture and the two binary files (their layouts are in platform/tavo/mxmaskdata.h).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace vantel {

/// 75 landmarks, x and y interleaved.
using Landmarks = std::array<float, 150>;

/// Vertices of a head OBJ with the texture coordinate each one is drawn with.
struct HeadMesh
{
    std::vector<cv::Point2f> uv;  ///< one per "v" line, in file order
    std::vector<float> z;         ///< the vertex's z: the face looks towards +z
};

/// Reads the vertex texture coordinates of an OBJ file (the first "f" corner naming a vertex
/// gives its coordinate; a vertex no face names gets (0, 0)). False with a reason when the file
/// cannot be read or holds no vertex.
bool readHeadMesh(const std::string& path, HeadMesh& mesh, std::string& error);

/// A found face: its box and its 75 landmarks in photo pixels.
struct FaceFound
{
    cv::Rect2f box;
    Landmarks points{};
};

/// The 68-point face finder with its trained model.
class FaceFinder
{
public:
    enum class Result { Found, NoFace, ModelError };

    /// Prepares the detector and reads the model's mean shape; false with a reason when the
    /// model file cannot be read. The rest of the model is read when a face is first found.
    bool load(const std::string& modelPath, std::string& error);
    /// Finds the largest face in a BGR photo (small photos are also searched at twice the
    /// size, large ones at about 1600 pixels) and its landmarks.
    Result find(const cv::Mat& bgr, FaceFound& face, std::string& error) const;
    /// The model's mean face shape as 75 landmarks, in units of the face box (0..1).
    const Landmarks& meanShape() const { return m_mean; }

private:
    struct Impl;
    bool loadPredictor(std::string& error) const;
    std::shared_ptr<Impl> m_impl;
    std::string m_modelPath;
    Landmarks m_mean{};
};

/// Where the landmarks lie in the heads' texture layout (u right, v up), made from a mean face
/// shape: the eye centres land at (0.36, 0.58) and (0.64, 0.58) and the mouth centre at
/// v = 0.30, where the shipped heads' default textures draw them.
Landmarks textureLandmarks(const Landmarks& meanShape);

/// The face texture: the photo warped piecewise-affinely over a triangulation of the landmarks
/// into a size x size texture, skin colour outside the face, alpha feathered at the border.
/// Returns a BGRA image.
cv::Mat warpFace(const cv::Mat& bgr, const Landmarks& photo, const Landmarks& texture, int size);

/// Mean-value coordinates of point p with respect to the polygon (any simple polygon; a point
/// on a corner or an edge gets the corner's or the edge's linear weights).
std::vector<float> meanValueCoordinates(const cv::Point2f& p, const std::vector<cv::Point2f>& polygon);
/// True when p lies inside the polygon (even-odd rule).
bool insidePolygon(const cv::Point2f& p, const std::vector<cv::Point2f>& polygon);

/// The face file's bytes.
std::vector<std::uint8_t> faceFileBytes(const cv::Size& photo, const FaceFound& face, const Landmarks& texture,
                                        const cv::Size& textureSize);
/// The mean-value-coordinate file's bytes for a head.
std::vector<std::uint8_t> mvcFileBytes(const HeadMesh& head, const Landmarks& texture);

} // namespace vantel
