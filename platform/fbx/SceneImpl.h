#pragma once

#include "platform/fbx/FbxDocument.h"
#include "platform/fbx/Scene.h"

#include <assimp/Importer.hpp>

#include <string>
#include <unordered_map>
#include <vector>

struct aiNode;
struct aiNodeAnim;
struct aiScene;

namespace mxfbx {

/// The scene's state: the importer's scene, our own reading of the node tree, and the logical nodes.
class SceneImpl
{
public:
    bool build(std::string bytes, const std::string& path, std::string& error);

    // Conversion to Y-up, right-handed, centimetres: p' = C p, local' = C L C^-1.
    Matrix4 m_convert;
    Matrix4 m_convertInverse;
    Matrix4 m_rotate;   // the rotation part of m_convert, for directions
    bool m_mirrored = false;
    SourceAxes m_axes;

    Assimp::Importer m_importer;
    const aiScene* m_ai = nullptr;
    FbxDocument m_doc;   // our reading of the file; released at the end of build()
    std::string m_path;
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<const Node*> m_order;
    std::vector<AnimStack> m_stacks;
    std::vector<int> m_stackAnimation;   // importer animation index per stack (-1 none)
    std::vector<std::unordered_map<std::string, const aiNodeAnim*>> m_channels;
    double m_frameRate = 30.0;
    Time m_timelineStart = 0;
    Time m_timelineStop = 0;
    int m_currentStack = -1;
    std::unordered_map<int64_t, Node*> m_nodeByModel;

    Matrix4 localAt(const Node* node, Time t) const;

private:
    void readSettings();
    Node* makeNode(const aiNode* top, Node* parent);
    void addChildren(Node* node, const aiNode* real);
    void pairModels(Node* node, int64_t modelId);
    void classify(Node* node);
    void buildMesh(Node* node, const FbxObject& geometry);
    void triangulate(Node* node, Mesh& mesh, const std::vector<int>& pvControlPoint, const std::vector<int>& pvPolygon,
                     const std::vector<int>& polygonStart, const std::vector<int>& polygonMaterial,
                     std::vector<int>& triPv, std::vector<std::pair<unsigned, unsigned>>& triSource) const;
    void readSkins(Mesh& mesh, int64_t geometryId);
    void readBlendShapes(Mesh& mesh, int64_t geometryId, const std::vector<Vec3d>& rawPoints);
    void readVertexCaches(Mesh& mesh, int64_t geometryId);
    void readMaterials(Node* node);
    void readStacks();
    bool curveOf(int64_t curveNodeId, const std::string& property, Curve& curve, int& stack) const;
};

} // namespace mxfbx
