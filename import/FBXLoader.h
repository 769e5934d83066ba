#pragma once

#include "core/MathTypes.h"
#include "import/BoneInfo.h"
#include "import/SplitVertexMap.h"
#include "platform/fbx/Scene.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ObjMesh;
struct NamedArray;
struct ObjMaterial;

/// A scene node of a loaded FBX file (owned by the loader's scene).
using FbxNodeRef = const mxfbx::Node*;

/// One FBX file: the scene converted to Y-up right-handed centimetres and triangulated, its mesh
/// nodes with their first diffuse texture, the take names, the bone map with the skeleton, and the
/// per-node and per-bone results that the loader's operations produce.
///
/// A file that is missing, not FBX, truncated or corrupt leaves an empty but usable loader: no
/// mesh node, the take list "no animation", an empty bone map, and the reason in error().
///
/// Threads: a loader shared between threads is held by shared_ptr; every operation that changes
/// the loader's state takes mutex(), and an animation export holds it for its whole run so that
/// two exports on one loader never overlap.
class FBXLoader
{
public:
    explicit FBXLoader(const std::string& path);
    ~FBXLoader();
    FBXLoader(const FBXLoader&) = delete;
    FBXLoader& operator=(const FBXLoader&) = delete;

    // --- Scene loading -----------------------------------------------------------------------
    /// Prepares the loader; false with a line in the error text when that is impossible.
    bool initSdk();
    /// Imports and prepares the scene; true on success.
    bool loadScene(const std::string& path);
    /// Refills m_meshNodes, m_nodeByName and m_nodeTexture.
    void collectMeshNodes();
    /// Appends the node's materials in material order.
    void getNodeMaterials(FbxNodeRef node, std::vector<const mxfbx::Material*>& materials) const;
    /// Appends the paths of the diffuse textures of the node's materials that exist on disk.
    void getNodeTextures(FbxNodeRef node, std::vector<std::string>& textures) const;
    /// Returns the mesh node of that name (the later of two of one name), or null.
    FbxNodeRef getMeshNode(const std::string& name) const;
    /// Appends the take names, or "no animation" when the file has none.
    void getAnimStackNames(std::vector<std::string>& names) const;

    // --- Mesh extraction ---------------------------------------------------------------------
    /// Appends the node's base mesh and one mesh per blend-shape target; returns how many. The base
    /// mesh has one material per node material (texture: its first diffuse texture found) and each
    /// face the material of its polygon. withTargets false: the base mesh only.
    int convertMesh(FbxNodeRef node, std::vector<ObjMesh*>& meshes, bool split, bool withTargets = true);
    /// Appends the base mesh of every mesh node, in node-name order (owned by the caller).
    void getMeshes(std::vector<ObjMesh*>& meshes, bool split);
    /// The number of blend-shape target meshes convertMesh makes for the node.
    int shapeTargetCount(FbxNodeRef node) const;
    /// Appends the node's blend-shape target meshes (owned by the caller).
    void getBlendShapeMeshes(FbxNodeRef node, std::vector<ObjMesh*>& meshes, bool split);

    // --- Skin, skeleton and bone maps ----------------------------------------------------------
    /// Numbers the bones and writes the skeleton text (run at load).
    void buildBoneMap();
    /// One step of the skeleton walk.
    void writeSkeletonNode(FbxNodeRef node, FbxNodeRef parent);
    /// Replaces the list by the bone names in index order.
    bool getBoneNames(std::vector<std::string>& names) const;
    /// Writes <dir>/boneMap.json; false when the file cannot be written.
    bool writeBoneMapJson(const std::string& dir) const;
    /// Fills SKEL0, SKEL1, WEIGHT0, WEIGHT1 (4 values per vertex of the node's last extraction).
    void getSkinWeights(FbxNodeRef node, std::vector<float>& skel0, std::vector<float>& skel1,
                        std::vector<float>& weight0, std::vector<float>& weight1);
    /// The same, numbering bones by their position in names; false on a bone missing from names
    /// that weighs on a vertex (clusters without weight are passed over), a mesh without control
    /// points or a node never extracted (arrays untouched then).
    bool getSkinWeightsForBones(FbxNodeRef node, const std::vector<std::string>& names,
                                std::vector<float>& skel0, std::vector<float>& skel1,
                                std::vector<float>& weight0, std::vector<float>& weight1);
    /// The same four arrays as named per-vertex streams "SKEL0", "SKEL1", "WEIGHT0", "WEIGHT1" (4 floats per vertex).
    void getSkinWeights(FbxNodeRef node, NamedArray& skel0, NamedArray& skel1, NamedArray& weight0, NamedArray& weight1);
    bool getSkinWeightsForBones(FbxNodeRef node, const std::vector<std::string>& names, NamedArray& skel0,
                                NamedArray& skel1, NamedArray& weight0, NamedArray& weight1);
    /// Appends (Avix projects: places by index) one bind-pose record per bone, defaults for names without one.
    void getBindPoses(const std::vector<std::string>& names, std::vector<std::shared_ptr<BoneInfo>>& records);

    // --- Blend-shape weights and vertex caches -----------------------------------------------
    /// Appends the weights (0..1) of the node's blend-shape channels for every frame of the first take.
    void getBlendShapeWeights(FbxNodeRef node, std::vector<double>& weights);
    /// Appends one mesh per frame of the first take from the node's vertex cache; none, with the
    /// reason in the error text, when the cache cannot be read (missing, not a point cache, broken).
    void getVertexCacheMeshes(FbxNodeRef node, std::vector<ObjMesh*>& meshes);

    // --- Animation sampling, key packing and camera export ------------------------------------
    /// Samples the take (all bones of every skinned mesh, every frame) into the output arrays,
    /// which the caller passes empty (see FBXLoader_anim.cpp for their layouts). headNode has no
    /// influence. Holds mutex() for the whole run and starts from empty per-export maps. False
    /// with a line in error() for a link that is not a bone, a missing take, no scene or a frame
    /// of zero duration.
    bool exportAnimation(const std::string& take, int& frames, int& bones, const std::string& headNode,
                         const std::vector<std::string>& names, std::vector<float>& keyMatrices,
                         std::vector<float>& bindMatrices, int& root, std::vector<float>& keyRotations,
                         std::vector<float>& keyScales, std::vector<std::shared_ptr<BoneInfo>>& records,
                         std::vector<float>& localMatrices);
    /// Packs bone-major 3x4 keys into frame-major keys of 8 values (quaternion x, y, z, w,
    /// translation x, y, z, scale): as binary16 (hemisphere-fixed along the skeleton) and as
    /// floats. keyRotations has no influence. Outputs are replaced.
    void packAnimation(const std::vector<float>& keyMatrices, const std::vector<float>& keyRotations,
                       const std::vector<float>& keyScales, int bones, int frames,
                       std::vector<std::uint16_t>& halfKeys, std::vector<float>& floatKeys) const;
    /// One view matrix (16 floats, column-major) per frame of the first take for the scene's
    /// first camera, its vertical field of view in degrees and the scene's frame rate.
    void exportCamera(std::vector<float>& matrices, float& fov, float& fps);

    // --- State ---------------------------------------------------------------------------------
    /// Accumulated error lines joined by "\n"; empty after a good load.
    const std::string& error() const { return m_error; }
    /// True when the scene was imported.
    bool isLoaded() const { return m_scene != nullptr; }
    /// The scene (null when loading failed).
    const mxfbx::Scene* scene() const { return m_scene.get(); }
    mxfbx::Scene* scene() { return m_scene.get(); }
    /// Held by every state-changing operation; an animation export holds it for its whole run.
    std::recursive_mutex& mutex() const { return m_mutex; }
    /// The node's split-vertex map of its last extraction, or null.
    const SplitVertexMap* splitMap(FbxNodeRef node) const;
    const std::string& skeletonText() const { return m_skeletonText; }

    std::vector<FbxNodeRef> m_meshNodes;
    std::map<std::string, FbxNodeRef> m_nodeByName;
    std::map<FbxNodeRef, std::string> m_nodeTexture;
    /// Diffuse textures the file names but that were found nowhere (see mxfbx::Material), by name;
    /// the meshes using them import untextured.
    std::vector<std::string> m_missingTextures;
    std::string m_dir;
    std::string m_path;
    /// The file's name without folder and extension; empty when loading failed.
    std::string m_name;
    std::vector<int> m_boneParents;
    std::vector<int> m_bonePairs;
    FbxNodeRef m_rootBoneNode = nullptr;
    std::string m_skeletonText;
    std::string m_error;
    std::unique_ptr<mxfbx::Scene> m_scene;
    mxfbx::Time m_frameTime = 0;
    mxfbx::Time m_start = 0;
    mxfbx::Time m_stop = 0;
    std::vector<std::string> m_takeNames;
    std::map<std::string, int> m_boneMap;
    std::map<int, std::vector<float>> m_keyMatrices;
    std::map<std::string, std::vector<float>> m_keyMatricesByName;
    std::map<int, std::vector<float>> m_bindMatrices;
    std::map<int, std::vector<float>> m_keyRotations;
    std::map<int, std::vector<float>> m_keyScales;
    std::map<int, std::vector<float>> m_localMatrices;
    std::map<FbxNodeRef, std::unique_ptr<SplitVertexMap>> m_splitMaps;

private:
    /// convertMesh on the calling thread.
    int convertMeshHere(FbxNodeRef node, std::vector<ObjMesh*>& meshes, bool split, bool withTargets);
    void appendError(const std::string& line);
    /// Chooses the first take, sets m_start/m_stop; returns the stack index or -1 without take.
    int setUpFirstTake(int& frames);
    bool isAvixProject() const;
    bool isAvixAnimProject() const;
    /// Per control point c, its (bone, weight) influences items[start[c] .. start[c + 1]).
    struct Influences
    {
        std::vector<size_t> start;
        std::vector<std::pair<int, float>> items;
    };
    bool collectInfluences(FbxNodeRef node, const std::vector<std::string>* names, Influences& influences, int& clusterCount);
    void fillWeightArrays(FbxNodeRef node, const Influences& influences, size_t boneCount,
                          std::vector<float>& skel0, std::vector<float>& skel1,
                          std::vector<float>& weight0, std::vector<float>& weight1) const;

    mutable std::recursive_mutex m_mutex;
};

/// The bone record of a skin cluster's link: bind translation, rotation and scale, inverse bind
/// matrix and parent, numbered index; boneMap gives the parent's index ("-1" when unknown).
std::shared_ptr<BoneInfo> makeBoneRecord(const mxfbx::SkinCluster& cluster, int index,
                                         const std::map<std::string, int>& boneMap);
/// The vertex transform of one skin cluster at time t; meshGlobal is the mesh node's global matrix
/// at t times its geometric transform.
void clusterDeformMatrix(const mxfbx::Scene& scene, const mxfbx::Matrix4& meshGlobal, FbxNodeRef meshNode,
                         const mxfbx::SkinCluster& cluster, mxfbx::Time t, mxfbx::Matrix4& out);
/// The same from the link's (and for additive clusters the associate model's) global matrix at t.
void clusterDeformFromGlobals(const mxfbx::Matrix4& meshGlobal, FbxNodeRef meshNode, const mxfbx::SkinCluster& cluster,
                              const mxfbx::Matrix4& link, const mxfbx::Matrix4& associate, mxfbx::Matrix4& out);
/// The node's geometric transform (applies to its own geometry only).
void nodeGeometryMatrix(FbxNodeRef node, mxfbx::Matrix4& out);
/// The node's global transform at time t (current animation stack).
void evalNodeGlobalMatrix(const mxfbx::Scene& scene, FbxNodeRef node, mxfbx::Time t, mxfbx::Matrix4& out);
/// Quaternion x, y, z, w (not normalised) of a 3x3 rotation given row by row.
void rotationToQuaternion(const float r[9], float q[4]);
/// IEEE 754 binary16 encoding; half an ulp is added before truncation (ties away from zero),
/// magnitudes below 2^-25 give +0.
std::uint16_t floatToHalf(float value);
/// Exact binary16 decoding (subnormals, infinities and NaN included).
float halfToFloat(std::uint16_t half);
/// A view matrix looking from eye at target (column-major; rows s, u, f: the view looks along +z).
void makeLookAt(const Vec3f& eye, const Vec3f& target, const Vec3f& up, float out[16]);

/// Replaces the list by one material per material of the node: its name and the first diffuse
/// texture found on disk.
void nodeMaterials(FbxNodeRef node, std::vector<ObjMaterial>& materials);
/// The material index of a triangle among materialCount materials (-1 without materials).
int triangleMaterialIndex(const mxfbx::Mesh& mesh, size_t triangle, size_t materialCount);
/// Appends the weights of the mesh's blend-shape channels at time t of a stack: the curve's value
/// or, for a channel without a curve, its static weight.
void shapeChannelWeights(const mxfbx::Mesh& mesh, mxfbx::Time t, int stack, std::vector<double>& weights);
/// Overwrites the positions (4 doubles per control point) with the mesh's vertex cache at time t,
/// when the cache holds positions per control point.
void readCacheFrame(const mxfbx::Mesh& mesh, mxfbx::Time t, std::vector<double>& positions);
