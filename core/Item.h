#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Helpers.h"
#include "core/MathTypes.h"
#include "core/TemplateParam.h"

class ObjMesh;
class GLNode;
// The record of one bone (index, name, bind pose, ...); defined by the FBX import. Items only
// hold the records, through shared pointers whose deleter the import supplies.
struct BoneInfo;

/// Item type codes (`Item::getType`).
enum ItemType : std::int32_t
{
    ItemType_2d = 1,
    ItemType_ar = 2,
    ItemType_3d = 3,
    ItemType_anim = 4,
    ItemType_sarvik = 5,
};

/// When an item starts or stops playing.
enum TriggerType : std::int32_t
{
    TriggerType_newface = 1,
    TriggerType_alwaysrender = 2,
    TriggerType_faceaction = 3,
    TriggerType_handaction = 4,
};

/// How often an item plays.
enum LoopType : std::int32_t
{
    LoopType_infinite = 0,
    LoopType_loopcnt = 1,
    LoopType_loop1stay = 2,
};

/// Display mode of a 2D item.
enum DisplayMode : std::int32_t
{
    DisplayMode_FollowFace = 0,
    DisplayMode_Foreground = 1,
    DisplayMode_Background = 2,
    DisplayMode_FullScreen = 3,
    DisplayMode_FCBackground = 4,
    DisplayMode_TrackHand = 5,
};

/// Node type of a 2D row: 0 plain, 1 group, 2 member of a group other than its last, 3 last member.
enum Item2dNodeType : std::int32_t
{
    Item2dNodeType_plain = 0,
    Item2dNodeType_group = 1,
    Item2dNodeType_member = 2,
    Item2dNodeType_lastMember = 3,
};

/// Node type of a 3D row: 1 the "Global Params" row, 2 a mesh file row or an ordinary 3D item,
/// 3 a sub-mesh row made by a mesh import (also: bound to an animation).
enum Item3dNodeType : std::int32_t
{
    Item3dNodeType_global = 1,
    Item3dNodeType_file = 2,
    Item3dNodeType_subMesh = 3,
};

/// Number of blend-shape (expression) slots of a 3D item.
constexpr int kBlendShapeSlots = 56;

/// One element of an effect project. Items are created and destroyed only by the project data
/// holder (`MainDataHolder::createItem` / `deleteItem`), which owns them. Fields are public: the
/// project reader, the packers and the tree read and write them directly; the accessors below are
/// the names the rest of the editor uses.
class Item
{
public:
    Item() = default;
    virtual ~Item();
    Item(const Item &) = delete;
    Item &operator=(const Item &) = delete;

    std::string getName() const { return m_name; }
    void setName(const std::string &name) { m_name = name; }
    std::int32_t getType() const { return m_type; }
    void setType(std::int32_t type) { m_type = type; }
    float getFPS() const { return m_fps; }
    void setFPS(float fps) { m_fps = fps; }
    std::int32_t getTriggerStart() const { return m_triggerStart; }
    void setTriggerStart(std::int32_t t) { m_triggerStart = t; }
    std::int32_t getTriggerEnd() const { return m_triggerEnd; }
    void setTriggerEnd(std::int32_t t) { m_triggerEnd = t; }
    std::int32_t getLoopType() const { return m_loopType; }
    void setLoopType(std::int32_t t) { m_loopType = t; }
    std::int32_t getLoopCnt() const { return m_loopCnt; }
    void setLoopCnt(std::int32_t n) { m_loopCnt = n; }
    std::string getEndAction() const { return m_endAction; }
    void setEndAction(const std::string &a) { m_endAction = a; }
    std::string getStartAction() const { return m_startAction; }
    void setStartAction(const std::string &a) { m_startAction = a; }
    bool getNeedKeepFaceAction() const { return m_needKeepFaceAction; }
    void setNeedKeepFaceAction(bool b) { m_needKeepFaceAction = b; }
    bool getBeTriggered() const { return m_beTriggered; }
    void setBeTriggered(bool b) { m_beTriggered = b; }
    bool getIsActiveOnce() const { return m_isActiveOnce; }
    void setIsActiveOnce(bool b) { m_isActiveOnce = b; }

    /// The names of m_triggerNextNodes, each followed by ";" ("a;b;"); empty for none.
    std::string getTriggerNextNodesString() const;
    /// "newface", "alwaysrender", "faceaction", "handaction" for 1..4, else "default".
    std::string getTriggerStartName() const;
    /// As getTriggerStartName, but 4 (hand action) is no trigger end: "default".
    std::string getTriggerEndName() const;
    /// "infinite", "loopcnt", "loop1stay" for 0..2, else "default".
    std::string getLoopTypeName() const;

    /// The name tables behind the getters above.
    static std::string triggerStartName(std::int32_t code);
    static std::string triggerEndName(std::int32_t code);
    static std::string loopTypeName(std::int32_t code);

    std::string m_name;
    std::int32_t m_type = 0;
    float m_fps = 20.0f;
    std::int32_t m_triggerStart = TriggerType_newface;
    std::int32_t m_triggerEnd = 0;
    std::int32_t m_loopType = LoopType_infinite;
    std::int32_t m_loopCnt = 1;
    std::string m_endAction = "null";
    std::string m_startAction = "null";
    bool m_needKeepFaceAction = true;
    bool m_beTriggered = false;
    bool m_isActiveOnce = false;
    /// Names of the items this one triggers next (references by name only).
    std::vector<std::string> m_triggerNextNodes;
    /// The file outside the project folder that this item's entry names and that the user left
    /// out at open: the item shows a placeholder in its place and is packed as nothing. Empty
    /// for every other item.
    std::string m_leftOutFile;
};

/// A 2D sticker or frame animation (type 1), drawn on a textured quad. Its position and size are
/// the translation and scale of the quad's scene node.
class Item_2d final : public Item
{
public:
    Item_2d() = default;
    ~Item_2d() override;

    bool getFlipHorizontal() const { return m_flipHorizontal; }
    bool getFlipVertical() const { return m_flipVertical; }
    /// Mirror the quad's texture coordinates in u (or v) when the flag changes.
    void setFlipHorizontal(bool flip);
    void setFlipVertical(bool flip);

    std::string getTexName() const { return m_texName; }
    void setTexName(const std::string &n) { m_texName = n; }
    std::string getTexPath() const { return m_texPath; }
    void setTexPath(const std::string &p) { m_texPath = p; }
    std::int32_t getRotationType() const { return m_rotationType; }
    void setRotationType(std::int32_t t) { m_rotationType = t; }
    std::int32_t getNodeType() const { return m_nodeType; }
    /// Stores the type; a group (1) hides the quad, every other type shows it.
    void setNodeType(std::int32_t type);
    bool getEnableDepthTest() const { return m_enableDepthTest; }
    void setEnableDepthTest(bool b) { m_enableDepthTest = b; }
    bool getHighTavo() const { return m_highTavo; }
    void setHighTavo(bool b) { m_highTavo = b; }
    std::int32_t getHandAct() const { return m_handAct; }
    void setHandAct(std::int32_t a) { m_handAct = a; }
    bool getKeepRatio() const { return m_keepRatio; }
    void setKeepRatio(bool b) { m_keepRatio = b; }
    float getAspect() const { return m_aspect; }
    void setAspect(float a) { m_aspect = a; }
    std::int32_t getDisplayMode() const { return m_displayMode; }
    ObjMesh *getQuad() const { return m_quad; }
    /// Takes ownership of quad (the old one is destroyed).
    void setQuad(ObjMesh *quad);

    bool getIsBackground() const { return m_isBackground; }
    bool getIsBackground2() const { return m_isBackground2; }
    bool getIsBackground3() const { return m_isBackground3; }
    bool getIsFullScreen() const { return m_isFullScreen; }
    bool getIsLandscape() const { return m_isLandscape; }
    bool getIsTrackHand() const { return m_isTrackHand; }

    /// Translation x, y, z of the quad's node; 0 without a quad (or without a node).
    float getX() const;
    float getY() const;
    float getZ() const;
    /// Scale x, y of the quad's node; 1 without a quad.
    float getWidth() const;
    float getHeight() const;
    /// Translation x or y; a full-screen item always gets 0.
    void setX(float x);
    void setY(float y);
    /// Translation z, overridden by the mode: 520 Foreground, 519 full screen, -518 FCBackground.
    void setZ(float z);
    void setWidth(float w);
    void setHeight(float h);

    /// Display-mode setters: each stores its flag, then lays out the quad for the mode.
    void setIsBackground(bool on);   // Foreground
    void setIsBackground2(bool on);  // Background
    void setIsBackground3(bool on);  // FCBackground
    void setIsFullScreen(bool on);
    /// Stores the flag; a full-screen or FC-background quad is laid out for the orientation.
    void setIsLandscape(bool on);
    /// Leaves the current display mode and enters mode (nothing when it is the current one).
    void switchDisplayMode(std::int32_t mode);

    /// The group's members in play order (not owned).
    std::vector<Item *> m_children;
    /// The group of a member (not owned).
    Item *m_parent = nullptr;
    bool m_keepRatio = true;
    bool m_flipHorizontal = false;
    bool m_flipVertical = false;
    float m_aspect = 1.0f;
    bool m_isBackground = false;
    bool m_isBackground2 = false;
    bool m_isBackground3 = false;
    bool m_isTrackHand = false;
    bool m_isFullScreen = false;
    bool m_isLandscape = false;
    std::string m_texName;
    std::string m_texPath;
    ObjMesh *m_quad = nullptr;  ///< owned
    std::int32_t m_rotationType = 0;
    std::int32_t m_displayMode = DisplayMode_FollowFace;
    std::int32_t m_handAct = 0;
    bool m_enableDepthTest = false;
    bool m_highTavo = true;
    std::int32_t m_nodeType = Item2dNodeType_plain;

private:
    void setTranslation(const Vec3f &t);
    void setScale(const Vec3f &s);
    void setPickable(int pickable);
    /// Translation (0, 0, 80), keep ratio, scale (100, 100 x aspect), pickable.
    void restoreNormalQuad();
};

/// An AR face mesh (type 2): the item's own copy of the low-resolution head, and a link to the
/// shared high-resolution head.
class Item_ar final : public Item
{
public:
    Item_ar() = default;
    ~Item_ar() override;

    bool getAdvBlend() const { return m_advBlend; }
    void setAdvBlend(bool b) { m_advBlend = b; }
    bool getHighRes() const { return m_highRes; }
    void setHighRes(bool b) { m_highRes = b; }
    bool getWrapAR() const { return m_wrapAR; }
    void setWrapAR(bool b) { m_wrapAR = b; }
    std::string getTexName() const { return m_texName; }
    void setTexName(const std::string &n) { m_texName = n; }
    std::string getTexPath() const { return m_texPath; }
    void setTexPath(const std::string &p) { m_texPath = p; }
    std::string getFaceName() const { return m_faceName; }
    void setFaceName(const std::string &n) { m_faceName = n; }
    std::string getFacePath() const { return m_facePath; }
    void setFacePath(const std::string &p) { m_facePath = p; }
    std::string getFaceTexPath() const { return m_faceTexPath; }
    void setFaceTexPath(const std::string &p) { m_faceTexPath = p; }

    /// Translation z of the own head's node (0 without mesh or node).
    float getZ() const;
    /// Replaces only that z (nothing without mesh or node).
    void setZ(float z);

    /// Makes mesh the item's own low-resolution head (owned once; the old one is destroyed).
    void setOwnMesh(ObjMesh *mesh);

    std::string m_texName;
    std::string m_texPath;
    /// The item's own head copy; m_mesh and m_lowresMesh point to the same mesh, owned once.
    ObjMesh *m_mesh = nullptr;
    ObjMesh *m_lowresMesh = nullptr;
    /// The holder's shared high-resolution head (not owned).
    ObjMesh *m_highresMesh = nullptr;
    std::string m_faceName;
    std::string m_facePath;
    std::string m_faceTexPath;
    bool m_advBlend = false;
    bool m_highRes = false;
    bool m_wrapAR = false;
};

/// A 3D mesh (type 3): an imported OBJ/FBX mesh (or a quad until one is imported) with blend
/// shapes, vertex-cache frames and the template's parameter records.
class Item_3d final : public Item
{
public:
    Item_3d();
    ~Item_3d() override;

    std::string getObjPath() const { return m_objPath; }
    void setObjPath(const std::string &p) { m_objPath = p; }
    std::string getObjName() const { return m_objName; }
    void setObjName(const std::string &n) { m_objName = n; }
    std::int32_t getNodeType() const { return m_nodeType; }
    void setNodeType(std::int32_t t) { m_nodeType = t; }
    std::string getTexName() const { return m_texName; }
    /// Stores the name and sets the text value of every parameter named exactly "tex_albedo".
    void setTexName(const std::string &name);
    std::string getTexPath() const { return m_texPath; }
    void setTexPath(const std::string &p) { m_texPath = p; }
    std::string getWeightMapName() const { return m_weightMapName; }
    void setWeightMapName(const std::string &n) { m_weightMapName = n; }
    std::string getWeightMapPath() const { return m_weightMapPath; }
    void setWeightMapPath(const std::string &p) { m_weightMapPath = p; }
    ObjMesh *getMesh() const { return m_mesh; }
    /// Takes ownership of mesh (the old one is destroyed).
    void setMesh(ObjMesh *mesh);

    /// Transforms of the mesh's scene node; (0, 0, 0) and no-ops without a mesh or node.
    Vec3f getPosition() const;
    void setPosition(const Vec3f &p);
    void setPosition(float x, float y, float z) { setPosition(Vec3f(x, y, z)); }
    Vec3f getScale() const;
    void setScale(const Vec3f &s);
    void setScale(float x, float y, float z) { setScale(Vec3f(x, y, z)); }
    /// Euler angles in degrees about x, y, z (x applied first, fixed axes).
    Vec3f getRotation() const;
    void setRotation(float ex, float ey, float ez);
    void setRotation(const Vec3f &deg) { setRotation(deg.x, deg.y, deg.z); }

private:
    // The angles last set and the node rotation they made: while the node still holds that
    // rotation, getRotation gives the angles back exactly, so saving a project and opening it
    // again does not move an item by rounding (10 degrees would come back as 9.999999).
    Vec3f m_setEulerDeg;
    Mat3f m_setRotation;
    bool m_hasSetRotation = false;

public:
    /// Rebuilds m_paramIndex (name -> index in m_params) from scratch; a later record with the
    /// same name wins.
    void rebuildParamIndex();

    std::string m_texName;
    std::string m_texPath;
    std::string m_objPath;
    std::string m_objName;
    std::int32_t m_isEye = 0;
    ObjMesh *m_mesh = nullptr;  ///< owned
    std::int32_t m_nodeType = Item3dNodeType_file;
    std::string m_weightMapPath;
    std::string m_weightMapName;
    /// Blend shapes bs1..bs56 (null where missing), then segment meshes of in-between shapes; owned.
    std::vector<ObjMesh *> m_blendShapes;
    /// Per blend-shape slot: (channel, weight x 10) pairs.
    std::vector<std::vector<std::pair<int, int>>> m_coefMap;
    /// Per base shape (0..55): {slot of a segment mesh in m_blendShapes, segment number 1..9}.
    std::vector<std::vector<std::pair<int, int>>> m_segmentChains;
    std::vector<TemplateParam> m_params;
    std::map<std::string, std::int32_t> m_paramIndex;
    std::string m_fbxName;
    std::string m_nodeName;
    /// The file row a sub-mesh row came from (not owned).
    Item *m_parent = nullptr;
    /// A file row's sub-mesh rows (not owned).
    std::vector<Item *> m_children;
    /// Node transform written into the SDK mesh file: 16, 3, 9 and 3 floats.
    std::vector<float> m_transform;
    std::vector<float> m_translate;
    std::vector<float> m_rotate;
    std::vector<float> m_scale;
    /// One mesh per frame of the node's vertex-cache animation; owned.
    std::vector<ObjMesh *> m_cacheFrames;
    /// Texture file names found by the mesh import.
    std::vector<std::string> m_fbxTextures;

private:
    GLNode *node() const;
};

/// An animation (type 4) sampled from an FBX take. The export threads fill the arrays; the
/// animation packer reads them.
class Item_anim final : public Item
{
public:
    Item_anim() = default;
    ~Item_anim() override;

    bool isPhysical() const { return m_physical; }
    void setPhysical(bool b) { m_physical = b; }

    std::string m_fbxName;
    std::string m_fbxPath;
    std::string m_animName;
    /// Skin streams per mesh-node name: "SKEL0", "SKEL1", "WEIGHT0", "WEIGHT1" (4 per vertex).
    std::map<std::string, std::shared_ptr<NamedArray>> m_skel0;
    std::map<std::string, std::shared_ptr<NamedArray>> m_skel1;
    std::map<std::string, std::shared_ptr<NamedArray>> m_weight0;
    std::map<std::string, std::shared_ptr<NamedArray>> m_weight1;

    /// Skinning matrices: per bone, per frame, 12 floats (three rows of the 3x4 matrix).
    std::vector<float> m_keyMatrices;
    /// Per bone and frame: rotation quaternion x, y, z, w.
    std::vector<float> m_keyRotations;
    /// Per bone and frame: scale.
    std::vector<float> m_keyScales;
    /// Per bone, per frame: the local 4x4 matrix (16 floats).
    std::vector<float> m_localMatrices;
    /// Per bone: the bind matrix (16 floats).
    std::vector<float> m_bindMatrices;
    /// Packed dual-quaternion keys: per frame, per bone, 8 binary16 values.
    std::vector<std::uint16_t> m_halfKeys;
    /// The same keys as floats.
    std::vector<float> m_floatKeys;

    std::int32_t m_rootBone = 0;
    /// Bone records (null entries possible); the item is their owner.
    std::vector<std::shared_ptr<BoneInfo>> m_bones;
    std::int32_t m_frameCount = 0;
    std::int32_t m_boneCount = 0;
    std::string m_itemMesh;
    std::string m_headNode;
    std::int32_t m_expressionCount = kBlendShapeSlots;
    bool m_physical = false;
};

/// A Sarvik image (type 5) on a quad.
class Item_sarvik final : public Item
{
public:
    Item_sarvik() = default;
    ~Item_sarvik() override;

    std::string getTexName() const { return m_texName; }
    void setTexName(const std::string &n) { m_texName = n; }
    std::string getTexPath() const { return m_texPath; }
    void setTexPath(const std::string &p) { m_texPath = p; }
    ObjMesh *getMesh() const { return m_quad; }
    /// Takes ownership of quad (the old one is destroyed).
    void setMesh(ObjMesh *quad);
    /// Display mode FullScreen: translation (0, 0, 519), keep ratio off, scale (380, 672, 1).
    void setFullScreen();

    bool m_keepRatio = true;
    bool m_flipHorizontal = false;
    bool m_flipVertical = false;
    float m_aspect = 1.0f;
    std::int32_t m_displayMode = DisplayMode_FollowFace;
    std::string m_texName;
    std::string m_texPath;
    ObjMesh *m_quad = nullptr;  ///< owned
};
