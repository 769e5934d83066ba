/*
 * Implements the editor's item kinds: Item turns trigger and loop codes into names, and the 2D,
 * AR, 3D and sarvik items own their meshes and read or write their placement through the scene
 * node of their mesh. Every placement getter and setter goes through nodeOf, so until the mesh is
 * in a scene the setters do nothing and the getters return defaults. Item_2d keeps one display
 * mode at a time: each mode pins translation, scale, pickability and depth test to fixed layouts,
 * and switchDisplayMode tears the old mode down before it applies the new one. Replacing a mesh or
 * destroying one of these items deletes the meshes it held.
 */
#include "core/Item.h"

#include <cstdio>
#include <set>

#include "core/GLNode.h"
#include "core/Log.h"
#include "core/ObjMesh.h"

namespace {

/// The scene node of a mesh, or null when there is no mesh or it is not in a scene yet.
GLNode *nodeOf(const ObjMesh *mesh)
{
    // Placement getters fall back on this null: position reads as 0 and size as 1.
    return mesh ? mesh->getNode() : nullptr;
}

// Fixed layouts of the 2D display modes (editor units: the phone screen is 380 x 672).
const Vec3f kNormalPos(0.0f, 0.0f, 80.0f);
// Foreground sits in front of everything at z 520, full screen just behind at 519, and the
// backgrounds far behind at about -520, so depth alone orders the modes.
const Vec3f kForegroundPos(0.0f, 0.0f, 520.0f);
const Vec3f kBackgroundPos(0.0f, -16.0f, -520.0f);
const Vec3f kFcBackgroundPos(0.0f, -16.0f, -518.0f);
const Vec3f kFcBackgroundLandscapePos(0.0f, 0.0f, -518.0f);
const Vec3f kFullScreenPos(0.0f, 0.0f, 519.0f);
// 1111.25 / 625 = 1.778, a 16:9 picture larger than the 380 x 672 screen, so it covers the screen
// with margin; landscape swaps the two sides.
const Vec3f kBackgroundScale(625.0f, 1111.25f, 1.0f);
const Vec3f kBackgroundLandscapeScale(1111.25f, 625.0f, 1.0f);
const Vec3f kFullScreenScale(380.0f, 672.0f, 1.0f);
const Vec3f kFullScreenLandscapeScale(672.0f, 380.0f, 1.0f);
constexpr float kForegroundZ = 520.0f;
constexpr float kFullScreenZ = 519.0f;
constexpr float kFcBackgroundZ = -518.0f;

// Used to turn degrees into radians in setRotation: 90 degrees gives 90 / 180 * pi = 1.5708.
constexpr double kPi = 3.141592653589793;
constexpr double kRadToDeg = 57.29577951308232;

} // namespace

// ---------------------------------------------------------------------------------------------
// Item

Item::~Item() = default;

std::string Item::getTriggerNextNodesString() const
{
    // Each name is followed by ';', so {"a", "b"} gives "a;b;" and an empty list gives "".
    std::string s;
    for (const std::string &name : m_triggerNextNodes) {
        s += name;
        s += ';';
    }
    return s;
}

// Any code not listed, including an unknown one, maps to "default".
std::string Item::triggerStartName(std::int32_t code)
{
    switch (code) {
    case TriggerType_newface: return "newface";
    case TriggerType_alwaysrender: return "alwaysrender";
    case TriggerType_faceaction: return "faceaction";
    case TriggerType_handaction: return "handaction";
    default: return "default";
    }
}

std::string Item::triggerEndName(std::int32_t code)
{
    // A hand action only starts an item.
    return code == TriggerType_handaction ? std::string("default") : triggerStartName(code);
}

std::string Item::loopTypeName(std::int32_t code)
{
    switch (code) {
    case LoopType_infinite: return "infinite";
    case LoopType_loopcnt: return "loopcnt";
    case LoopType_loop1stay: return "loop1stay";
    default: return "default";
    }
}

std::string Item::getTriggerStartName() const { return triggerStartName(m_triggerStart); }
std::string Item::getTriggerEndName() const { return triggerEndName(m_triggerEnd); }
std::string Item::getLoopTypeName() const { return loopTypeName(m_loopType); }

// ---------------------------------------------------------------------------------------------
// Item_2d

Item_2d::~Item_2d()
{
    delete m_quad;
}

void Item_2d::setQuad(ObjMesh *quad)
{
    // Passing the mesh already held must not delete it.
    if (quad == m_quad)
        return;
    delete m_quad;
    m_quad = quad;
}

void Item_2d::setFlipHorizontal(bool flip)
{
    mxTrace("setFlipHorizontal:%d", flip ? 1 : 0);
    // Flipping maps u to 1 - u, and doing it twice restores the picture, so an unchanged request
    // returns early; otherwise repeating it would undo the flip.
    if (!m_quad || flip == m_flipHorizontal)
        return;
    mxTrace("flip:\n");
    m_flipHorizontal = flip;
    for (Vec2f &t : m_quad->m_texcoords)
        t.u = 1.0f - t.u;
    m_quad->m_dirty = true;
}

void Item_2d::setFlipVertical(bool flip)
{
    mxTrace("setFlipVertical:%d\n", flip ? 1 : 0);
    // Same rule as the horizontal flip, applied to v.
    if (!m_quad || flip == m_flipVertical)
        return;
    mxTrace("flip:\n");
    m_flipVertical = flip;
    for (Vec2f &t : m_quad->m_texcoords)
        t.v = 1.0f - t.v;
    m_quad->m_dirty = true;
}

void Item_2d::setNodeType(std::int32_t type)
{
    m_nodeType = type;
    // A group has no picture of its own.
    if (m_quad)
        m_quad->setVisible(type != Item2dNodeType_group);
}

float Item_2d::getX() const
{
    const GLNode *n = nodeOf(m_quad);
    return n ? n->getTranslation().x : 0.0f;
}

float Item_2d::getY() const
{
    const GLNode *n = nodeOf(m_quad);
    return n ? n->getTranslation().y : 0.0f;
}

float Item_2d::getZ() const
{
    const GLNode *n = nodeOf(m_quad);
    return n ? n->getTranslation().z : 0.0f;
}

float Item_2d::getWidth() const
{
    const GLNode *n = nodeOf(m_quad);
    return n ? n->getScale().x : 1.0f;
}

float Item_2d::getHeight() const
{
    const GLNode *n = nodeOf(m_quad);
    return n ? n->getScale().y : 1.0f;
}

void Item_2d::setX(float x)
{
    if (GLNode *n = nodeOf(m_quad)) {
        Vec3f t = n->getTranslation();
        // A full-screen quad is held centred: any x is stored as 0.
        t.x = m_isFullScreen ? 0.0f : x;
        n->setTranslation(t);
    }
}

void Item_2d::setY(float y)
{
    if (GLNode *n = nodeOf(m_quad)) {
        Vec3f t = n->getTranslation();
        // A full-screen quad is held centred: any y is stored as 0.
        t.y = m_isFullScreen ? 0.0f : y;
        n->setTranslation(t);
    }
}

void Item_2d::setZ(float z)
{
    GLNode *n = nodeOf(m_quad);
    if (!n)
        return;
    // Foreground, full screen and FC background have fixed depths; Background does not.
    if (m_isBackground)
        z = kForegroundZ;
    else if (m_isFullScreen)
        z = kFullScreenZ;
    else if (m_isBackground3)
        z = kFcBackgroundZ;
    // The checks run in order, so when several mode flags are set, Foreground's depth wins over
    // full screen's, which wins over FC background's.
    Vec3f t = n->getTranslation();
    t.z = z;
    n->setTranslation(t);
}

void Item_2d::setWidth(float w)
{
    if (GLNode *n = nodeOf(m_quad)) {
        Vec3f s = n->getScale();
        s.x = w;
        n->setScale(s);
    }
}

void Item_2d::setHeight(float h)
{
    if (GLNode *n = nodeOf(m_quad)) {
        Vec3f s = n->getScale();
        s.y = h;
        n->setScale(s);
    }
}

void Item_2d::setTranslation(const Vec3f &t)
{
    if (GLNode *n = nodeOf(m_quad))
        n->setTranslation(t);
}

void Item_2d::setScale(const Vec3f &s)
{
    if (GLNode *n = nodeOf(m_quad))
        n->setScale(s);
}

void Item_2d::setPickable(int pickable)
{
    if (m_quad)
        m_quad->m_pickable = pickable;
}

// Shared return to the normal layout. The height follows the aspect ratio: with m_aspect 1.5 the
// quad becomes 100 x 150 at z 80 and can be picked again.
void Item_2d::restoreNormalQuad()
{
    setTranslation(kNormalPos);
    m_keepRatio = true;
    setWidth(100.0f);
    setHeight(m_aspect * 100.0f);
    setPickable(1);
}

void Item_2d::setIsBackground(bool on)
{
    m_isBackground = on;
    if (on) {
        // Foreground only moves the quad forward; its size is left as it was, so leaving it
        // restores only the translation.
        setTranslation(kForegroundPos);
        m_displayMode = DisplayMode_Foreground;
        m_enableDepthTest = false;
    } else {
        setTranslation(kNormalPos);
    }
}

void Item_2d::setIsBackground2(bool on)
{
    m_isBackground2 = on;
    if (on) {
        // A background spans the fixed 16:9 area and cannot be picked, so clicks reach the items
        // in front of it.
        setTranslation(kBackgroundPos);
        m_keepRatio = false;
        setScale(kBackgroundScale);
        setPickable(0);
        m_displayMode = DisplayMode_Background;
        mxTrace("background\n");
        m_enableDepthTest = false;
    } else {
        restoreNormalQuad();
        mxTrace("un background\n");
    }
}

void Item_2d::setIsBackground3(bool on)
{
    m_isBackground3 = on;
    if (on) {
        // Unlike the other modes, the FC background keeps the depth test on.
        setTranslation(kFcBackgroundPos);
        m_keepRatio = false;
        setScale(kBackgroundScale);
        setPickable(0);
        m_displayMode = DisplayMode_FCBackground;
        mxTrace("fc background\n");
        m_enableDepthTest = true;
    } else {
        restoreNormalQuad();
        // The normal layout does not reset depth testing, so it is switched off here.
        m_enableDepthTest = false;
        mxTrace("un fc background\n");
    }
}

void Item_2d::setIsFullScreen(bool on)
{
    m_isFullScreen = on;
    if (on) {
        // Fills exactly the 380 x 672 screen, so the ratio lock is dropped.
        setTranslation(kFullScreenPos);
        m_keepRatio = false;
        setScale(kFullScreenScale);
        setPickable(0);
        m_displayMode = DisplayMode_FullScreen;
        mxTrace("fullscreen\n");
        m_enableDepthTest = false;
    } else {
        restoreNormalQuad();
        mxTrace("un fullscreen\n");
    }
}

void Item_2d::setIsLandscape(bool on)
{
    m_isLandscape = on;
    // Only the full-screen and FC background layouts depend on orientation; in every other mode
    // only the flag is stored. Landscape swaps the sides, for example 380 x 672 becomes 672 x 380.
    if (m_isFullScreen) {
        setTranslation(kFullScreenPos);
        m_keepRatio = false;
        setScale(on ? kFullScreenLandscapeScale : kFullScreenScale);
    }
    if (m_isBackground3) {
        setTranslation(kFcBackgroundLandscapePos);
        m_keepRatio = false;
        setScale(on ? kBackgroundLandscapeScale : kBackgroundScale);
    }
}

void Item_2d::switchDisplayMode(std::int32_t mode)
{
    // Re-entering the current mode would reset layouts the user may have edited, so it returns
    // early.
    if (mode == m_displayMode)
        return;

    // The old mode is torn down first, so its flags and fixed layout do not leak into the new one.
    switch (m_displayMode) {
    case DisplayMode_Foreground:
        m_isBackground = false;
        setTranslation(kNormalPos);
        break;
    case DisplayMode_Background:
        m_isBackground2 = false;
        restoreNormalQuad();
        mxTrace("un background\n");
        break;
    case DisplayMode_FullScreen:
        // Orientation is reset to portrait before the mode is left, so a later entry starts from
        // the portrait layout.
        setIsLandscape(false);
        setIsFullScreen(false);
        break;
    case DisplayMode_FCBackground:
        setIsLandscape(false);
        setIsBackground3(false);
        break;
    case DisplayMode_TrackHand:
        m_isTrackHand = false;
        break;
    default:
        break;
    }

    // Set before the new mode is applied; the mode setters called below store the same value
    // again.
    m_displayMode = mode;

    switch (mode) {
    case DisplayMode_Foreground:
        setTranslation(kForegroundPos);
        m_isBackground = true;
        m_enableDepthTest = false;
        break;
    case DisplayMode_Background:
        setIsBackground2(true);
        break;
    case DisplayMode_FullScreen:
        setIsFullScreen(true);
        break;
    case DisplayMode_FCBackground:
        setIsBackground3(true);
        break;
    case DisplayMode_TrackHand:
        m_isTrackHand = true;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Item_ar

Item_ar::~Item_ar()
{
    // m_mesh and m_lowresMesh are one mesh owned by this item; the high-resolution head is
    // the holder's.
    if (m_lowresMesh != m_mesh)
        delete m_lowresMesh;
    // Deleting null is harmless, so this needs no check.
    delete m_mesh;
}

void Item_ar::setOwnMesh(ObjMesh *mesh)
{
    // The mesh and the low-resolution mesh must never be deleted while they are the mesh being
    // adopted. After the call both members point at the new mesh.
    if (mesh == m_mesh && mesh == m_lowresMesh)
        return;
    if (m_lowresMesh != m_mesh && m_lowresMesh != mesh)
        delete m_lowresMesh;
    if (m_mesh != mesh)
        delete m_mesh;
    m_mesh = mesh;
    m_lowresMesh = mesh;
}

float Item_ar::getZ() const
{
    const GLNode *n = nodeOf(m_mesh);
    return n ? n->getTranslation().z : 0.0f;
}

void Item_ar::setZ(float z)
{
    if (GLNode *n = nodeOf(m_mesh)) {
        Vec3f t = n->getTranslation();
        t.z = z;
        n->setTranslation(t);
    }
}

// ---------------------------------------------------------------------------------------------
// Item_3d

Item_3d::Item_3d()
    : m_blendShapes(kBlendShapeSlots, nullptr)
    , m_coefMap(kBlendShapeSlots)
    , m_segmentChains(kBlendShapeSlots)
{
}

Item_3d::~Item_3d()
{
    // Each owned mesh is destroyed once, even if an import listed it twice.
    std::set<ObjMesh *> owned;
    // A set deletes each pointer once even when the main mesh, a blend shape or a cache frame is
    // the same object. Empty null slots are deleted too, which is harmless.
    owned.insert(m_mesh);
    owned.insert(m_blendShapes.begin(), m_blendShapes.end());
    owned.insert(m_cacheFrames.begin(), m_cacheFrames.end());
    for (ObjMesh *m : owned)
        delete m;
}

void Item_3d::setMesh(ObjMesh *mesh)
{
    if (mesh == m_mesh)
        return;
    delete m_mesh;
    m_mesh = mesh;
}

void Item_3d::setTexName(const std::string &name)
{
    m_texName = name;
    // Keeps every "tex_albedo" template parameter equal to the texture name.
    for (TemplateParam &p : m_params) {
        if (p.m_paramName == "tex_albedo")
            p.m_strValue = name;
    }
}

GLNode *Item_3d::node() const
{
    return nodeOf(m_mesh);
}

Vec3f Item_3d::getPosition() const
{
    const GLNode *n = node();
    return n ? n->getTranslation() : Vec3f();
}

void Item_3d::setPosition(const Vec3f &p)
{
    if (GLNode *n = node())
        n->setTranslation(p);
}

Vec3f Item_3d::getScale() const
{
    const GLNode *n = node();
    return n ? n->getScale() : Vec3f();
}

void Item_3d::setScale(const Vec3f &s)
{
    if (GLNode *n = node())
        n->setScale(s);
}

Vec3f Item_3d::getRotation() const
{
    const GLNode *n = node();
    if (!n)
        return Vec3f();
    // A matrix-to-Euler round trip can return a different but equivalent angle triple. The degrees
    // last set are therefore returned as long as the node still holds the rotation they produced.
    if (m_hasSetRotation && n->getRotation() == m_setRotation)
        return m_setEulerDeg;
    const Vec3f rad = Quatf::fromMatrix(n->getRotation()).toEuler();
    return Vec3f(static_cast<float>(rad.x * kRadToDeg), static_cast<float>(rad.y * kRadToDeg),
                 static_cast<float>(rad.z * kRadToDeg));
}

void Item_3d::setRotation(float ex, float ey, float ez)
{
    GLNode *n = node();
    if (!n)
        return;
    const Vec3f rad(static_cast<float>(ex / 180.0 * kPi), static_cast<float>(ey / 180.0 * kPi),
                    static_cast<float>(ez / 180.0 * kPi));
    n->setRotation(Quatf::fromEuler(rad).toMatrix().getRotationPart());
    m_setEulerDeg = Vec3f(ex, ey, ez);
    // The resulting matrix is stored, so getRotation can tell whether anything has rotated the
    // node since.
    m_setRotation = n->getRotation();
    m_hasSetRotation = true;
}

void Item_3d::rebuildParamIndex()
{
    // Cleared first: a renamed or removed parameter must not keep a stale index.
    m_paramIndex.clear();
    // When two parameters share a name, the later one's index wins.
    for (std::size_t i = 0; i < m_params.size(); ++i)
        m_paramIndex[m_params[i].m_paramName] = static_cast<std::int32_t>(i);
}

// ---------------------------------------------------------------------------------------------
// Item_anim

Item_anim::~Item_anim() = default;

// ---------------------------------------------------------------------------------------------
// Item_sarvik

Item_sarvik::~Item_sarvik()
{
    delete m_quad;
}

void Item_sarvik::setMesh(ObjMesh *quad)
{
    if (quad == m_quad)
        return;
    delete m_quad;
    m_quad = quad;
}

void Item_sarvik::setFullScreen()
{
    // Unlike Item_2d, pickability and the depth test are left unchanged, and landscape is not
    // handled.
    m_displayMode = DisplayMode_FullScreen;
    m_keepRatio = false;
    if (GLNode *n = nodeOf(m_quad)) {
        n->setTranslation(kFullScreenPos);
        n->setScale(kFullScreenScale);
    }
}
