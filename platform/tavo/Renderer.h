#pragma once

// Draws bundles into RGBA frames with OpenGL: in the context that is current when the call comes
// (the preview widget's), or in an offscreen context of our own when none is.

#include "platform/tavo/Bundle.h"
#include "platform/tavo/FaceTracker.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavo {

/// One stored item parameter: a number, a list of numbers or a text.
struct Param
{
    enum Kind { Number, Vector, Text } kind = Number;
    std::vector<double> values;
    std::string text;
};

/// Trigger and animation state of one node of one item.
struct NodeState
{
    bool started = false;
    bool finished = false;
    double startTime = 0.0;
    bool sawFace = false;
    bool armed = false;  // triggered by another node: starts on the next frame
    bool justStarted = false;
    int rounds = 0;      // groups: times the member chain has run through
};

/// The time an item may take to draw a frame with its own shaders, and how many frames in a row
/// may take longer before the item is stopped.
constexpr double kDrawBudgetMs = 250.0;
constexpr int kDrawOverruns = 3;
/// A frame that takes longer than this, right after a frame over the budget, stops the item at
/// once (the rest of its meshes are not drawn on that frame).
constexpr double kDrawStallMs = 1000.0;

/// How an item kept to its drawing budget: the frames in a row that took longer, and the last
/// frame's time.
struct DrawBudget
{
    int overruns = 0;
    double lastMs = 0.0;
};

/// What the renderer needs of one item.
struct RenderItem
{
    int handle = 0;
    const Bundle* bundle = nullptr;
    const std::map<std::string, Param>* params = nullptr;
    std::vector<NodeState>* states = nullptr;
    double* startTime = nullptr;
    DrawBudget* budget = nullptr;  // null: not measured
    /// Face actions the item's script decided for the first face this frame; the others follow
    /// the built-in rule.
    std::map<std::string, bool> actions;
    /// Per face: whether the item's meshes are drawn on it (faces past the end: drawn).
    std::vector<char> meshFaces;
    /// Per mesh name: shader values the item's script gives where the item holds no parameter.
    std::map<std::string, std::map<std::string, Param>> meshUniforms;
};

/// The reference head (the same shape the edit views show): vertices, texture coordinates
/// (v up) and triangles.
struct HeadMesh
{
    std::vector<float> vertices;  // 3 per vertex
    std::vector<float> uvs;       // 2 per vertex
    std::vector<int> triangles;
};
const HeadMesh& referenceHead();

/// Renders items over the frame in pixels (width x height RGBA, first row on top), in place.
/// Returns false with the reason when no GL context or frame buffer could be had (the pixels are
/// then left as they are).
bool renderFrame(unsigned char* pixels, int width, int height, const std::vector<RenderItem>& items,
                 const std::vector<TrackedFace>& faces, float focalScale, double timeSeconds,
                 const std::vector<int>& liveHandles, std::string& error);

/// Releases the offscreen context (process end).
void shutdownRenderer();

/// Frees what the layer keeps for the current GL context and ends its texture thread; false
/// when it keeps nothing for it.
bool releaseCurrentContext();

/// Whether the face shows the named face action (names in English or Chinese as the editor
/// ships them).
bool faceActionActive(const std::string& action, const Expression& e);

} // namespace tavo
