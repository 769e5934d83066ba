#pragma once

// A bundle as the renderer needs it: read from the bytes of the zip the packer writes.
//
// Entries are looked up by their file name without folders (the packer zips the out/ folder flat).
// Read: 2d_desc.json (2D and AR nodes), 2d_bigtex_desc.json / 3d_bigtex_desc.json (atlas names),
// the textures the nodes and meshes name (WebP, PNG, JPEG or KTX with ETC1 / ETC2 / EAC blocks),
// meshes.json with each mesh's <name>.json / <name>.bin pair, binding.json with the animations'
// <name>.json and <name>_dq.bin, armesh.json with the face mask it names (<face>.webp, <face>.bin,
// mvc.bin), and the 3D template shaders.

#include "platform/tavo/ArMask.h"
#include "platform/tavo/BundleLimits.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavo {

/// Decoded RGBA picture, first row on top.
struct Image
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    bool empty() const { return width <= 0 || height <= 0; }
};

/// Decodes PNG, WebP, JPEG or KTX (ETC1, ETC2 RGB8, ETC2 RGBA8 EAC) bytes; false with a reason.
bool decodeImage(const std::string& bytes, Image& out, std::string* error = nullptr);

/// How a 2D node is placed (from its name suffix).
enum class DisplayMode { FollowFace, Foreground, FullScreen, Background, FCBackground, TrackHand };

struct TexFrame
{
    float v[12] = {};
    float vt[8] = {};
    int atlas = 0;
};

struct Node2d
{
    std::string name;
    std::string path;  // AR nodes: texture file
    bool isAr = false;
    DisplayMode mode = DisplayMode::FollowFace;
    int baseVertex = -2;
    int fps = 0;
    int frameCnt1Loop = 0;
    int rotationType = 0;  // 0 rotate and translate, 1 translate only
    std::string triggerStart, startAction, triggerEnd, endAction, loopType;
    int loopCnt = 0;
    int nodeType = 0;
    int root = -1;
    bool keepFaceAction = false;
    bool activeOnce = false;
    bool beTriggered = false;  // starts only when another node triggers it
    std::vector<int> childNodes;
    std::vector<std::string> triggerNext;  // names of the items started when this one ends
    std::vector<TexFrame> frames;
};

/// One drawcall of a packed mesh, decoded to floats.
struct Mesh
{
    std::string name;
    int vertCount = 0;
    std::vector<float> positions;  // 3 per vertex, base shape
    std::vector<float> normals;    // 3 per vertex (empty when the file has none)
    std::vector<float> st;         // 2 per vertex
    /// SKEL0, WEIGHT0, ... (4 per vertex); names that list one stretch of the file share its values.
    std::map<std::string, std::shared_ptr<const std::vector<float>>> streams;
    std::vector<std::uint32_t> indices;
    float kd[3] = {1.f, 1.f, 1.f};
    float ks = 0.f;
    float ns = 10.f;
    std::string texture;
    /// Blend shapes in file order (shape k is weighted by "bs<k+1>"): the position (and
    /// normal) values each one moves, as indexes into positions (normals), and by how much.
    struct Target
    {
        std::vector<std::uint32_t> index, normalIndex;
        std::vector<float> delta, normalDelta;
    };
    std::vector<Target> targets;
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool hasTransform = false;
    std::string file;  // mesh file (name of meshes.json or "avatar")
    int animation = -1;  // index of the animation bound to the mesh's file (-1: none or no skeleton)
};

/// A skeleton animation: frames x bones keys of 8 floats (quaternion x y z w, t x y z, scale).
struct Animation
{
    std::string name;
    std::string mesh;
    int frames = 0;
    int bones = 0;
    double fps = 25.0;
    std::string loopType;
    std::vector<float> keys;
};

struct Bundle
{
    std::vector<Node2d> nodes;
    std::vector<std::string> atlases2d;
    std::map<std::string, Image> images;  // by file name, decoded on load
    std::vector<Mesh> meshes;
    std::vector<Animation> animations;
    std::map<std::string, std::string> texts;  // shaders and scripts by file name
    std::vector<std::vector<float>> expressions;  // expression.json: blend-shape weights per frame
    std::string arFaceName;
    bool arHighRes = false;
    ArMask arMask;              // empty when the bundle has no usable mask of the face
    std::string arFaceTexture;  // image name of the mask's face texture (empty: none)
    /// The nodes a trigger name starts: a node answers to its own name and to that name less up
    /// to kMaxNameSuffixes display-mode suffixes at its end (the packer appends them).
    std::unordered_map<std::string_view, std::vector<int>> nodesByName;
    /// What the bundle holds decoded: every picture's pixels, and the rest (meshes, animations,
    /// nodes, texts); what the budget of the bundle is checked against.
    long long pictureBytes = 0;
    long long otherBytes = 0;

    const Image* image(const std::string& name) const;
};

/// Display-mode suffixes at the end of a node's name under which it is still found by its name.
constexpr int kMaxNameSuffixes = 8;

/// Reads a bundle from zip bytes. Returns null with a reason when the bytes are not a readable
/// zip or a descriptor is broken. An archive without descriptors is an empty bundle.
std::unique_ptr<Bundle> readBundle(const void* data, std::size_t size, std::string& error);
/// Reads a bundle as readBundle does, every picture decoded and every limit applied, keeping no
/// picture's pixels (the pictures of a pack's atlases are decoded several at a time): true exactly
/// when readBundle returns a bundle, otherwise false with readBundle's reason.
bool checkBundle(const void* data, std::size_t size, std::string& error);
/// checkBundle, returning what it read: the nodes, the meshes (names, files, stream names and the
/// animation each plays, without their values) and the animations, but no picture's pixels.
std::unique_ptr<Bundle> checkedBundle(const void* data, std::size_t size, std::string& error);

/// A bundle of one picture (the bytes of an image file): one FollowFace node on the forehead.
std::unique_ptr<Bundle> pictureBundle(const void* data, std::size_t size, std::string& error);

} // namespace tavo
