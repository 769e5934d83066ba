#pragma once

#include "platform/fbx/FbxDocument.h"
#include "platform/fbx/Scene.h"
#include "platform/os/KeptPool.h"

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

struct aiNode;
struct aiScene;

namespace mxfbx {

/// The file access in use (the installed one, with defaults for what it leaves empty).
FileAccess fileAccess();

/// A model's transform as the file states it: static values (template defaults filled in), the
/// rotation order, and per animation stack the curves of translation, rotation and scaling.
struct NodeMotion
{
    Vec3d translation, rotation, scaling{1, 1, 1};
    Vec3d rotationOffset, rotationPivot, scalingOffset, scalingPivot, preRotation, postRotation;
    int rotationOrder = 0;   // 0 XYZ, 1 XZY, 2 YZX, 3 YXZ, 4 ZXY, 5 ZYX
    // The pre rotation's matrix and the post rotation's inverse never change: made once.
    Matrix4 preRotationMatrix, postRotationInverse;
    void prepare();
    struct Channels
    {
        Curve curve[9];      // translation x y z, rotation x y z, scaling x y z
        bool animated[9] = {};
    };
    std::map<int, Channels> byStack;
    /// The local matrix (in file units and axes) at a time of a stack (-1: the static values).
    Matrix4 local(int stack, Time t) const;
};

/// The scene's state: our own reading of the node tree (while building) and the logical nodes.
class SceneImpl
{
public:
    /// importerReadsAll: the importer reads the whole file (see Scene::ImporterReads).
    bool build(std::string bytes, const std::string& path, std::string& error, bool importerReadsAll);
    /// Threads to decode the geometry's arrays on while building (none: each decodes when read).
    Scene::Workers m_workers;
    void decodeGeometryArrays();
    /// Runs body over blocks of [0, count) that touch disjoint data: on the workers when there
    /// are any and enough blocks, else in one call.
    void forBlocks(size_t count, const std::function<void(size_t first, size_t last)>& body) const;

    // Conversion to Y-up, right-handed, centimetres. The unit scale U re-expresses every node and
    // all geometry (local' = U L U^-1, p' = U p); the axis rotation A re-expresses the top-level
    // nodes only (local' = A U L U^-1), so the world is A U G p while geometry keeps its axes.
    Matrix4 m_unit;
    Matrix4 m_unitInverse;
    Matrix4 m_axisRotation;
    SourceAxes m_axes;
    /// The node's local matrix (file units and axes) converted for its place in the tree.
    Matrix4 convertLocal(const Node* node, const Matrix4& local) const;
    /// A global matrix of the file (a bind matrix) converted to the scene's frame.
    Matrix4 convertGlobal(const Matrix4& global) const;

    const aiScene* m_ai = nullptr;   // the importer's scene, only while build() runs
    bool m_geometryHere = false;     // mesh geometry is read here, hidden from the importer
    FbxDocument m_doc;   // our reading of the file; released at the end of build()
    std::string m_path;
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<const Node*> m_order;
    std::vector<AnimStack> m_stacks;
    double m_frameRate = 30.0;
    Time m_timelineStart = 0;
    Time m_timelineStop = 0;
    int m_currentStack = -1;
    std::unordered_map<int64_t, Node*> m_nodeByModel;
    /// Per animation layer that is the first layer of a stack: that stack's index (the last such
    /// stack when the layer serves several).
    std::unordered_map<int64_t, int> m_stackOfFirstLayer;

    Matrix4 localAt(const Node* node, Time t) const;

    // The file's Definitions: the property template of each object type.
    std::unordered_map<std::string, const FbxElement*> m_templates;
    /// The object's property entry, or the entry of its type's template, or null.
    const FbxElement* prop(const FbxObject* o, const std::string& name) const;
    double propReal(const FbxObject* o, const std::string& name, double fallback) const;
    Vec3d propVec(const FbxObject* o, const std::string& name, const Vec3d& fallback) const;
    /// Finds a file the scene names: as written, relative to the FBX file's folder, by bare name
    /// beside it and in its "textures" folder; only regular files count. Empty when not found.
    std::string resolveFile(const std::string& absolute, const std::string& relative) const;

private:
    void readSettings();
    Node* makeNode(const aiNode* top, Node* parent);
    void addChildren(Node* node, const aiNode* real);
    void pairModels(Node* node, int64_t modelId);
    void classify(Node* node);
    void buildMesh(Node* node, const FbxObject& geometry);
    // The per-point and per-polygon-vertex tables of a mesh being read come from the kept pool.
    void triangulate(Node* node, Mesh& mesh, const mx::KeptVector<int>& pvControlPoint, const mx::KeptVector<int>& pvPolygon,
                     const std::vector<int>& polygonStart, const std::vector<int>& polygonMaterial,
                     mx::KeptVector<int>& triPv, std::vector<std::pair<unsigned, unsigned>>& triSource) const;
    /// True when the geometry is read here exactly as the importer would read it (triangles and
    /// quads, normal and UV layers in the forms it reads), so the importer need not see it.
    bool geometryReadableHere(const FbxObject& geometry) const;
    bool allGeometryReadableHere() const;
    void triangulateHere(const RealArray& raw, const mx::KeptVector<int>& pvControlPoint,
                         const std::vector<int>& polygonStart, mx::KeptVector<int>& triPv) const;
    void readSkins(Mesh& mesh, int64_t geometryId);
    void readBlendShapes(Mesh& mesh, int64_t geometryId, const mx::KeptVector<Vec3d>& rawPoints);
    void readVertexCaches(Mesh& mesh, int64_t geometryId);
    void readMaterials(Node* node);
    void readStacks();
    void mapFirstLayers();
    void readTemplates();
    void readMotion(Node* node);
    bool curveOf(int64_t curveNodeId, const std::string& property, Curve& curve, int& stack) const;
};

} // namespace mxfbx
