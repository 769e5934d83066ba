#pragma once

#include "platform/fbx/FbxMath.h"
#include "platform/os/KeptPool.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mxfbx {

class Node;
class SceneImpl;
struct NodeMotion;

/// What a scene node carries.
enum class NodeKind { Null, Mesh, Skeleton, Camera, Light };

/// One skin cluster: the bone (link) node, the control points it moves with their weights, and the
/// bind matrices (mesh and link global matrices at binding time).
struct SkinCluster
{
    const Node* link = nullptr;
    std::vector<int> indices;
    std::vector<double> weights;
    Matrix4 transform;
    Matrix4 transformLink;
    /// Additive link mode: the link's motion is applied relative to an associate model (its global
    /// matrix at binding time in transformAssociate).
    bool additive = false;
    const Node* associate = nullptr;
    Matrix4 transformAssociate;
};

struct Skin
{
    std::string name;
    std::vector<SkinCluster> clusters;
};

/// A keyed curve. Each key says how the curve runs to the next one: held constant, linear, or a
/// cubic Hermite segment with the key's right slope and the next key's left slope (per second).
struct Curve
{
    enum Interpolation : unsigned char { Constant, Linear, Cubic };
    std::vector<Time> times;
    std::vector<double> values;
    std::vector<Interpolation> interpolation;   ///< per key (linear when missing)
    std::vector<double> rightSlope;             ///< per key, for cubic segments
    std::vector<double> nextLeftSlope;          ///< per key: the left slope of the next key
    double evaluate(Time t) const;

private:
    /// The key the last evaluation started from: times are mostly asked in order, so the next
    /// key is usually found one or two steps on. Shared between threads without harm (any hint
    /// is checked before use); copies start without one.
    struct Hint
    {
        mutable std::atomic<size_t> key{0};
        Hint() = default;
        Hint(const Hint&) {}
        Hint& operator=(const Hint&) { return *this; }
    };
    Hint m_hint;
};

struct Mesh;

/// One target of a blend-shape channel: its full weight in percent and the control points it
/// moves (ascending indices) with their positions in single precision, the precision every
/// consumer reads them in; every other control point stays where the base mesh has it.
struct ShapeTarget
{
    std::string name;
    double fullWeight = 100.0;
    std::vector<int> movedIndices;
    std::vector<Point3f> movedPoints;
    size_t movedCount() const { return movedIndices.size(); }
    /// The target's position of control point i of its mesh.
    Vec3d point(const Mesh& mesh, size_t i) const;
};

struct BlendShapeChannel
{
    std::string name;
    double deformPercent = 0.0;
    std::vector<ShapeTarget> targets;      ///< ascending full weights
    std::map<int, Curve> curveByStack;     ///< DeformPercent curve on layer 0 of each animation stack
    /// Returns the channel's curve on the first layer of that stack, or null.
    const Curve* curve(int stack) const;
};

struct BlendShape
{
    std::string name;
    std::vector<BlendShapeChannel> channels;
};

/// A vertex-cache deformer with its cache file. Point caches in the PC2 layout are read; other
/// cache formats are known by name only and read nothing (error then names the kind).
struct VertexCache
{
    bool active = false;
    std::string channel;
    int type = 0;               ///< 0 positions
    std::string cacheFile;      ///< resolved path of the cache file
    int fileFormat = 0;         ///< 1 PC2 point cache, 2 MC cache, 0 unknown
    int pointCount = 0;
    double startFrame = 0;
    double sampleRate = 1;
    int sampleCount = 0;
    double frameRate = 30;      ///< frame rate the PC2 frames count in
    std::vector<float> samples; ///< sampleCount * pointCount * 3 floats, in the mesh's own axes, in centimetres
    bool loaded = false;
    std::string error;
    /// Returns the index of a channel by name (-1 when none).
    int channelIndex(const std::string& name) const;
    /// Returns the number of floats of a channel at time zero.
    int channelLength(int index) const;
    /// Reads the channel at a time: three floats per point; false when nothing can be read.
    bool read(int index, Time t, std::vector<float>& buffer) const;
};

struct Material
{
    std::string name;
    bool layered = false;                   ///< the diffuse colour is driven by layered textures
    /// Paths of the diffuse textures found on disk, in connection order. A texture is looked for
    /// at its absolute file name, then at its relative file name against the FBX file's folder,
    /// then by its bare name beside the FBX file and in a "textures" folder there.
    std::vector<std::string> diffuseFiles;
    std::vector<std::string> missingFiles;  ///< names of the diffuse textures not found anywhere
};

/// A triangulated mesh with its control points (in the file's own axes, scaled to centimetres) and per-corner normals, texture coordinates and tangents.
/// A mesh's geometry. The per-point and per-corner tables (megabytes for a face, written whole as
/// the scene is built) come from the kept pool: an import right after a pack, when the heap has
/// handed its free memory back, finds them faulted in already.
struct Mesh
{
    std::string name;
    mx::KeptVector<Vec3d> controlPoints;
    mx::KeptVector<int> cornerControlPoint;   ///< 3 per triangle
    mx::KeptVector<Vec3d> cornerNormal;       ///< 3 per triangle (zero when the file has none)
    mx::KeptVector<Vec2d> cornerUV;           ///< 3 per triangle, first UV set (zero when none)
    mx::KeptVector<Vec3d> cornerTangent;      ///< 3 per triangle when tangentElementCount > 0
    mx::KeptVector<int> triangleMaterial;     ///< per triangle: the node's material index of its polygon
    std::vector<std::string> uvSetNames;
    int tangentElementCount = 0;
    std::vector<Skin> skins;
    std::vector<BlendShape> blendShapes;
    std::vector<VertexCache> vertexCaches;
    int triangleCount() const { return int(cornerControlPoint.size() / 3); }
};

struct Camera
{
    std::string name;
    double fieldOfViewY = 40.0;  ///< degrees
    double fieldOfView = 40.0;   ///< the FieldOfView property as the file stores it (degrees)
    double aspect = 1.0;
};

/// An animation stack (take) with its time span.
struct AnimStack
{
    std::string name;
    Time localStart = 0;
    Time localStop = 0;
    bool hasTakeInfo = false;   ///< the file's "Takes" block has an entry of this name
    Time takeStart = 0;
    Time takeStop = 0;
};

/// One logical scene node: the file's model with the helper nodes of the importer folded in.
class Node
{
public:
    const std::string& name() const { return m_name; }
    const Node* parent() const { return m_parent; }
    const std::vector<Node*>& children() const { return m_children; }
    NodeKind kind() const { return m_kind; }
    const Mesh* mesh() const { return m_mesh.get(); }
    const Camera* camera() const { return m_camera.get(); }
    const std::vector<Material>& materials() const { return m_materials; }
    /// The geometric transform (applies to the node's own geometry only, not to its children).
    const Matrix4& geometricTransform() const { return m_geometric; }
    /// Index in scene order (the root is 0).
    int index() const { return m_index; }

private:
    friend class SceneImpl;
    std::string m_name;
    Node* m_parent = nullptr;
    std::vector<Node*> m_children;
    NodeKind m_kind = NodeKind::Null;
    std::unique_ptr<Mesh> m_mesh;
    std::unique_ptr<Camera> m_camera;
    std::vector<Material> m_materials;
    Matrix4 m_geometric;
    int m_index = 0;
    std::vector<const void*> m_chain;   // importer nodes from the top helper to the node itself (while building)
    Matrix4 m_fixedLocal;               // the product of the chain's transforms, for nodes without motion
    int64_t m_modelId = -1;
    std::shared_ptr<const NodeMotion> m_motion;   // the model's transform properties and curves
};

/// The source file's axes and unit as its global settings give them.
struct SourceAxes
{
    int upAxis = 1, upSign = 1, frontAxis = 2, frontSign = 1, coordAxis = 0, coordSign = 1;
    double unitScale = 1.0;   ///< centimetres per file unit
};

/// An FBX scene converted to Y-up right-handed axes and centimetres, triangulated. The axes are
/// converted in the transforms of the top-level nodes (and the bind matrices): geometry, shape
/// targets and caches keep the axes they are stored in and are only scaled to centimetres.
/// How the scene layer reads a scene's file and the files it names (point caches), and finds
/// the textures it names. The default reads and looks by path; a program that must keep a
/// project's reads inside its folder installs its own with setFileAccess.
/// What a file read by the scene layer is read as.
enum class FileRole
{
    Scene,       ///< an FBX file
    PointCache,  ///< a vertex cache a scene names (whatever its name)
};

struct FileAccess
{
    /// Reads the regular file path, read as role, into bytes; false with a reason in error.
    std::function<bool(const std::string& path, FileRole role, std::string& bytes, std::string& error)> read;
    /// True when path names a file that read() would read.
    std::function<bool(const std::string& path)> isFile;
};
/// Installs access (a member left empty keeps the default one).
void setFileAccess(FileAccess access);

/// The files an FBX file's bytes name (textures, vertex caches), each with the places its scene
/// looks for it, in the order it looks; path is where the FBX file lies. Empty when the bytes are
/// no FBX file.
std::vector<std::vector<std::string>> namedFileCandidates(std::string bytes, const std::string& path);

class Scene
{
public:
    ~Scene();
    /// Runs `worker` on several threads at once, the calling thread among them, and returns when
    /// every run of it has returned. Loading with one decodes the geometry's arrays on them.
    using Workers = std::function<void(const std::function<void()>& worker)>;
    /// Loads a file; null with an error text when it cannot be read or is not a valid FBX file.
    static std::unique_ptr<Scene> load(const std::string& path, std::string& error, const Workers& workers = {});
    /// How much of the file the importer underneath reads. Lean: only what the scene takes from
    /// it (the node tree, and meshes it must triangulate); the rest is read from our own reading
    /// of the file. Full: everything, as a reference for the lean reading (same scene).
    enum class ImporterReads { Lean, Full };
    /// Loads from bytes; `path` only serves to resolve files the scene refers to (caches).
    static std::unique_ptr<Scene> loadFromMemory(std::string bytes, const std::string& path, std::string& error,
                                                 ImporterReads reads = ImporterReads::Lean, const Workers& workers = {});

    const Node* root() const;
    /// Nodes in scene order: the root first, then depth first in file order.
    const std::vector<const Node*>& nodes() const;
    const std::vector<AnimStack>& stacks() const;
    /// Frames per second of the scene's time mode.
    double frameRate() const;
    /// Duration of one frame in ticks.
    Time frameDuration() const;
    Time timelineStart() const;
    Time timelineStop() const;
    const SourceAxes& sourceAxes() const;

    /// Chooses the stack whose animation the transform queries evaluate (-1: none, bind pose).
    void setCurrentStack(int index);
    int currentStack() const;
    /// Returns the node's local matrix at a time of the current stack.
    Matrix4 localTransform(const Node* node, Time t) const;
    /// Returns the node's global matrix (parent global * local) at a time.
    Matrix4 globalTransform(const Node* node, Time t) const;
    /// Every node's local and global matrix at a time, indexed by Node::index(), each global
    /// computed once from its parent's (the same values as localTransform and globalTransform).
    /// The vectors are resized to the node count; reusing them across frames allocates nothing.
    void transformsAt(Time t, std::vector<Matrix4>& locals, std::vector<Matrix4>& globals) const;

private:
    Scene();
    std::unique_ptr<SceneImpl> d;
};

} // namespace mxfbx
