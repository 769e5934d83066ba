/*
 * Turns FBX bytes into an animated scene by combining two readings of the same file: the module's
 * own FbxDocument node tree and an Assimp import. SceneImpl::build loads the document and decodes
 * large geometry arrays in parallel. It then lets the importer read a reduced copy, folds the
 * importer's helper nodes into logical Nodes, pairs them with the file's Model objects, and reads
 * motion, cameras, meshes and materials from the document. Once everything is copied out, the
 * importer, its scene and the document bytes are released. Transforms are evaluated on demand for
 * the current stack, with unit and axis conversion applied at query time; file access goes through
 * replaceable callbacks guarded by a mutex.
 */
#include "platform/fbx/Scene.h"
#include "platform/os/Reason.h"

#include "platform/fbx/SceneImpl.h"

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/anim.h>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/os/Cancel.h"

namespace mxfbx {

namespace {

// The installed callbacks, shared by the whole process; they are read and written only while
// accessMutex is held.
FileAccess& installedAccess()
{
    static FileAccess access;
    return access;
}

std::mutex& accessMutex()
{
    static std::mutex m;
    return m;
}

// Marker the importer puts in the names of the helper nodes it creates; the text after it names
// the helper's kind.
const char kHelperMark[] = "_$AssimpFbx$_";

// Copied element by element with the same row and column indices, so both matrices are indexed
// alike.
Matrix4 fromAi(const aiMatrix4x4& a)
{
    Matrix4 r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            r.at(row, c) = a[row][c];
    return r;
}

// Returns the helper suffix ("Translation", "GeometricScalingInverse", ...) or "" for a real node.
std::string helperSuffix(const aiNode* n)
{
    const std::string name = n->mName.C_Str();
    const size_t at = name.find(kHelperMark);
    // sizeof counts the terminating null, hence the -1, so the suffix starts right after the
    // marker: "Arm_$AssimpFbx$_Translation" gives "Translation".
    return at == std::string::npos ? std::string() : name.substr(at + sizeof(kHelperMark) - 1);
}

// rfind at position 0 tests for a prefix only.
bool isGeometric(const std::string& suffix) { return suffix.rfind("Geometric", 0) == 0; }
// A suffix shorter than seven characters never matches.
bool isInverse(const std::string& suffix) { return suffix.size() >= 7 && suffix.compare(suffix.size() - 7, 7, "Inverse") == 0; }

double frameRateOfMode(int mode, double custom)
{
    // Indexed by time mode; the entry at 14 is never returned, because that mode uses the custom
    // rate.
    static const double rates[] = {30, 120, 100, 60, 50, 48, 30, 30, 29.97, 29.97, 25, 24, 1000, 23.976, -1, 96, 72, 59.94};
    // Modes outside the table fall back to 30, as does mode 14 without a positive custom rate.
    if (mode < 0 || mode >= int(sizeof(rates) / sizeof(rates[0])))
        return 30;
    if (mode == 14)
        return custom > 0 ? custom : 30;
    return rates[mode];
}

// One axis rotation of Euler angles in degrees.
Matrix4 axisRotation(int axis, double degrees)
{
    Matrix4 m;
    const double r = degrees * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
    // The rotation acts in the plane of the other two axes, taken in cyclic order: axis 0 uses
    // rows and columns 1 and 2, axis 1 uses 2 and 0, and axis 2 uses 0 and 1. The rest of m stays
    // as constructed.
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m.at(i, i) = c;
    m.at(i, j) = -s;
    m.at(j, i) = s;
    m.at(j, j) = c;
    return m;
}

// Euler angles (degrees) in the file's rotation order: order "ABC" rotates about A first.
Matrix4 eulerRotation(const Vec3d& d, int order)
{
    // Each row lists the axes in the order they are applied; an order outside 0 to 5 is read as
    // order 0.
    static const int axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    const int* a = axes[order >= 0 && order < 6 ? order : 0];
    const double v[3] = {d.x, d.y, d.z};
    // The first axis's matrix is rightmost, so it acts first on a column vector. Order 1, {0, 2,
    // 1}, gives Ry * Rz * Rx: it rotates about X, then Z, then Y.
    return axisRotation(a[2], v[a[2]]) * axisRotation(a[1], v[a[1]]) * axisRotation(a[0], v[a[0]]);
}

// Backslashes become forward slashes, so names written with either separator split the same way.
std::string slashes(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// The importer builds its own copy of every skin cluster and blend-shape target it meets (a full
// vertex array per target) though we read them from our document, and of mesh geometry we can
// triangulate and read the way it does. While it reads the bytes their subclass names are changed
// by one letter, so it takes them for objects it does not know and passes them over; the names
// are put back when it is done. Binary files only (ASCII files are read with everything).
class HiddenObjects
{
public:
    // Skin and blend-shape deformers are always hidden. Meshes are hidden only when asked for and
    // when their offsets can be found.
    HiddenObjects(FbxDocument& doc, bool meshes) : m_doc(doc)
    {
        hide("Deformer", "Skin");
        hide("Deformer", "BlendShape");
        // hide returns false when subClassOffsets fails; m_meshesHidden then records that the
        // importer still sees the meshes.
        m_meshesHidden = meshes && hide("Geometry", "Mesh");
    }
    ~HiddenObjects()
    {
        // Puts back every changed byte, so the document's bytes are whole again when this object
        // leaves scope. Copying is deleted so the restore happens only once.
        for (const auto& [at, original] : m_changed)
            m_doc.setStringByte(at, original);
    }
    HiddenObjects(const HiddenObjects&) = delete;
    HiddenObjects& operator=(const HiddenObjects&) = delete;
    bool meshesHidden() const { return m_meshesHidden; }

private:
    // Records each byte before overwriting it with '~', so the destructor can restore it. Nothing
    // is changed when the offsets cannot be found.
    bool hide(const char* className, const char* subClass)
    {
        std::vector<size_t> offsets;
        if (!m_doc.subClassOffsets(className, subClass, offsets))
            return false;
        for (size_t at : offsets) {
            m_changed.push_back({at, m_doc.bytes()[at]});
            m_doc.setStringByte(at, '~');
        }
        return true;
    }
    FbxDocument& m_doc;
    std::vector<std::pair<size_t, char>> m_changed;
    bool m_meshesHidden = false;
};

} // namespace

// ---------------------------------------------------------------------------------------------

Matrix4 NodeMotion::local(int stack, Time t) const
{
    // The nine channels are translation XYZ, rotation XYZ and scaling XYZ; a static value is kept
    // wherever the stack has no curve.
    double v[9] = {translation.x, translation.y, translation.z, rotation.x, rotation.y, rotation.z,
                   scaling.x,     scaling.y,     scaling.z};
    // An unknown stack, or one without curves for this node, leaves the static pose.
    auto it = byStack.find(stack);
    if (it != byStack.end())
        for (int k = 0; k < 9; ++k)
            if (it->second.animated[k])
                v[k] = it->second.curve[k].evaluate(t);
    // The negated pivots undo the pivot translations around the rotation and the scaling.
    const Vec3d rp = rotationPivot, sp = scalingPivot;
    const Vec3d negRp{-rp.x, -rp.y, -rp.z}, negSp{-sp.x, -sp.y, -sp.z};
    // T * Roff * Rp * Rpre * R * Rpost^-1 * Rp^-1 * Soff * Sp * S * Sp^-1 (pre and post rotations
    // always in XYZ order).
    return Matrix4::translation(Vec3d{v[0], v[1], v[2]}) * Matrix4::translation(rotationOffset) *
           Matrix4::translation(rp) * preRotationMatrix * eulerRotation(Vec3d{v[3], v[4], v[5]}, rotationOrder) *
           postRotationInverse * Matrix4::translation(negRp) * Matrix4::translation(scalingOffset) *
           Matrix4::translation(sp) * Matrix4::scaling(Vec3d{v[6], v[7], v[8]}) * Matrix4::translation(negSp);
}

// Pre and post rotations are not animated, so their matrices are built once here. local relies on
// this having run after the static values are set.
void NodeMotion::prepare()
{
    preRotationMatrix = eulerRotation(preRotation, 0);
    postRotationInverse = eulerRotation(postRotation, 0).inverse();
}

// Returns 0 for no keys or too few values, and holds the first or last value outside the key
// range. Otherwise it interpolates between the last key at or before t and the next key.
double Curve::evaluate(Time t) const
{
    if (times.empty() || values.size() < times.size())
        return 0.0;
    if (t <= times.front())
        return values.front();
    if (t >= times.back())
        return values[times.size() - 1];
    // The last key at or before t (times.front() < t < times.back() here).
    size_t i = m_hint.key.load(std::memory_order_relaxed);
    // Example: with times {0, 10, 20, 30}, hint 1 and t 25, the loop moves to key 2 (20 <= 25) and
    // stops before 30, so no search is needed.
    if (i + 1 < times.size() && times[i] <= t) {
        for (int step = 0; step < 4 && times[i + 1] <= t; ++step)
            ++i;
        // When t is more than four keys ahead, a binary search runs from the hint onward.
        if (times[i + 1] <= t)
            i = size_t(std::upper_bound(times.begin() + ptrdiff_t(i), times.end(), t) - times.begin()) - 1;
    } else {
        i = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
    }
    m_hint.key.store(i, std::memory_order_relaxed);
    // A key without an interpolation entry is linear.
    const Interpolation mode = i < interpolation.size() ? interpolation[i] : Linear;
    if (mode == Constant)
        return values[i];
    // The fraction of the way to the next key: in the example above, (25 - 20) / 10 = 0.5.
    const double f = double(t - times[i]) / double(times[i + 1] - times[i]);
    // Cubic Hermite between the two values, with both slopes multiplied by the span in seconds. It
    // falls back to linear when either slope entry is missing.
    if (mode == Cubic && i < rightSlope.size() && i < nextLeftSlope.size()) {
        const double span = toSeconds(times[i + 1] - times[i]);
        const double f2 = f * f, f3 = f2 * f;
        return (2 * f3 - 3 * f2 + 1) * values[i] + (f3 - 2 * f2 + f) * span * rightSlope[i] +
               (-2 * f3 + 3 * f2) * values[i + 1] + (f3 - f2) * span * nextLeftSlope[i];
    }
    // In the example this gives the midpoint of values 2 and 3.
    return values[i] + (values[i + 1] - values[i]) * f;
}

// Null when the channel has no curve in that stack.
const Curve* BlendShapeChannel::curve(int stack) const
{
    auto it = curveByStack.find(stack);
    return it == curveByStack.end() ? nullptr : &it->second;
}

int VertexCache::channelIndex(const std::string& name) const
{
    // A point cache holds exactly one channel, whatever the deformer calls it.
    (void)name;
    // The single channel, index 0, exists only once the cache is loaded; otherwise -1.
    return loaded ? 0 : -1;
}

int VertexCache::channelLength(int index) const
{
    if (!loaded || index != 0)
        return 0;
    // Three floats per point.
    return pointCount * 3;
}

bool VertexCache::read(int index, Time t, std::vector<float>& buffer) const
{
    // Fails without data, or with a zero or negative sampleRate, which the sample position divides
    // by.
    if (!loaded || index != 0 || sampleCount <= 0 || pointCount <= 0 || sampleRate <= 0)
        return false;
    // Time becomes a frame number, then a sample position. With frameRate 30, startFrame 0 and
    // sampleRate 2, one second is frame 30 and sample 15.
    const double frame = toSeconds(t) * frameRate;
    double s = (frame - startFrame) / sampleRate;
    // Positions before the first sample or after the last are clamped to the ends; at the last
    // sample, s1 equals s0.
    if (s < 0)
        s = 0;
    if (s > sampleCount - 1)
        s = sampleCount - 1;
    const int s0 = int(std::floor(s));
    const int s1 = std::min(s0 + 1, sampleCount - 1);
    const double f = s - s0;
    const size_t n = size_t(pointCount) * 3;
    buffer.resize(n);
    // Samples are stored one after another, each holding pointCount * 3 floats.
    const float* a = samples.data() + size_t(s0) * n;
    const float* b = samples.data() + size_t(s1) * n;
    for (size_t i = 0; i < n; ++i)
        buffer[i] = float(a[i] + (b[i] - a[i]) * f);
    return true;
}

// ---------------------------------------------------------------------------------------------

FileAccess fileAccess()
{
    // The installed callbacks are copied under the lock, so callers run them without holding it,
    // and a later setFileAccess leaves a copy already in use unchanged.
    FileAccess access;
    {
        std::lock_guard<std::mutex> lock(accessMutex());
        access = installedAccess();
    }
    // Callbacks left unset get defaults that use the local file system.
    if (!access.read)
        access.read = [](const std::string& path, FileRole, std::string& bytes, std::string& error) {
            // Opened at the end so tellg gives the size.
            std::ifstream in(path, std::ios::binary | std::ios::ate);
            if (!in) {
                error = mx::Reason(mx::reasons::CannotOpenFile).arg(path);
                return false;
            }
            const std::streamoff size = in.tellg();
            // An empty file yields empty bytes and success.
            bytes.assign(size > 0 ? size_t(size) : 0, '\0');
            in.seekg(0);
            if (size > 0 && !in.read(&bytes[0], size)) {
                error = mx::Reason(mx::reasons::CannotReadFile).arg(path);
                return false;
            }
            return true;
        };
    if (!access.isFile)
        access.isFile = [](const std::string& path) {
            std::error_code ec;
            // The error_code overload reports failure as false instead of throwing.
            return std::filesystem::is_regular_file(path, ec);
        };
    return access;
}

// Replaces all callbacks at once; any left unset are filled with the defaults on the next
// fileAccess call.
void setFileAccess(FileAccess access)
{
    std::lock_guard<std::mutex> lock(accessMutex());
    installedAccess() = std::move(access);
}

Scene::Scene() : d(new SceneImpl) {}
Scene::~Scene() = default;

// Reads through the installed callbacks, then builds with the importer reading the lean copy. On
// failure error is set and null is returned.
std::unique_ptr<Scene> Scene::load(const std::string& path, std::string& error, const Workers& workers)
{
    std::string bytes;
    if (!fileAccess().read(path, FileRole::Scene, bytes, error))
        return nullptr;
    return loadFromMemory(std::move(bytes), path, error, ImporterReads::Lean, workers);
}

std::unique_ptr<Scene> Scene::loadFromMemory(std::string bytes, const std::string& path, std::string& error, ImporterReads reads,
                                             const Workers& workers)
{
    std::unique_ptr<Scene> scene(new Scene);
    scene->d->m_workers = workers;
    // Full makes the importer read the whole file; Lean lets it skip what is read from the
    // document.
    if (!scene->d->build(std::move(bytes), path, error, reads == ImporterReads::Full))
        return nullptr;
    return scene;
}

// Scene order starts at the root, so the first entry is the root; null before a successful build.
const Node* Scene::root() const { return d->m_order.empty() ? nullptr : d->m_order.front(); }
const std::vector<const Node*>& Scene::nodes() const { return d->m_order; }
const std::vector<AnimStack>& Scene::stacks() const { return d->m_stacks; }
double Scene::frameRate() const { return d->m_frameRate; }
// Ticks per frame, rounded to the nearest tick.
Time Scene::frameDuration() const { return Time(std::llround(double(kTicksPerSecond) / d->m_frameRate)); }
Time Scene::timelineStart() const { return d->m_timelineStart; }
Time Scene::timelineStop() const { return d->m_timelineStop; }
const SourceAxes& Scene::sourceAxes() const { return d->m_axes; }

void Scene::setCurrentStack(int index)
{
    // An index outside the stacks gives -1.
    d->m_currentStack = index >= 0 && index < int(d->m_stacks.size()) ? index : -1;
}

int Scene::currentStack() const { return d->m_currentStack; }

Matrix4 Scene::localTransform(const Node* node, Time t) const
{
    return node ? d->localAt(node, t) : Matrix4();
}

Matrix4 Scene::globalTransform(const Node* node, Time t) const
{
    // Multiplied from the root down, starting from the identity, like transformsAt.
    if (!node)
        return Matrix4();
    // Recurses up to the root, so each call walks the whole parent chain; transformsAt is cheaper
    // when many nodes are needed.
    return globalTransform(node->parent(), t) * d->localAt(node, t);
}

void Scene::transformsAt(Time t, std::vector<Matrix4>& locals, std::vector<Matrix4>& globals) const
{
    const size_t n = d->m_order.size();
    locals.resize(n);
    globals.resize(n);
    // Scene order puts every parent before its children.
    for (size_t i = 0; i < n; ++i) {
        const Node* node = d->m_order[i];
        locals[i] = d->localAt(node, t);
        const Node* parent = node->parent();
        // A parent at index 2 has its global in globals[2] before any later child reads it,
        // because m_index is the node's position in m_order.
        globals[i] = (parent ? globals[size_t(parent->index())] : Matrix4()) * locals[i];
    }
}

// ---------------------------------------------------------------------------------------------

Matrix4 SceneImpl::localAt(const Node* node, Time t) const
{
    // Animated nodes evaluate their motion for the current stack; other nodes use the product of
    // their helper chain.
    Matrix4 local;
    if (node->m_motion) {
        local = node->m_motion->local(m_currentStack, t);
    } else {
        local = node->m_fixedLocal;
    }
    if (!node->m_parent)
        return local;   // the root stays the identity frame of the converted scene
    return convertLocal(node, local);
}

Matrix4 SceneImpl::convertLocal(const Node* node, const Matrix4& local) const
{
    // Conjugating by the uniform unit scale changes only the translation part: with unitScale
    // 2.54, a translation of 10 becomes 25.4 while rotation and scale stay the same.
    const Matrix4 scaled = m_unit * local * m_unitInverse;
    // Only children of the root get the axis rotation, because the root's transform is left
    // unconverted. Deeper nodes inherit the rotation through their parents.
    const bool topLevel = node->m_parent && !node->m_parent->m_parent;
    return topLevel ? m_axisRotation * scaled : scaled;
}

Matrix4 SceneImpl::convertGlobal(const Matrix4& global) const
{
    // The whole conversion in one step, for a global matrix in the file's frame.
    return m_axisRotation * m_unit * global * m_unitInverse;
}

// The object's own property wins; otherwise the property template of its class supplies it.
// Returns null when neither has it.
const FbxElement* SceneImpl::prop(const FbxObject* o, const std::string& name) const
{
    if (!o)
        return nullptr;
    if (const FbxElement* p = FbxDocument::property(o->element, name))
        return p;
    auto it = m_templates.find(o->className);
    return it == m_templates.end() ? nullptr : FbxDocument::property(it->second, name);
}

double SceneImpl::propReal(const FbxObject* o, const std::string& name, double fallback) const
{
    const FbxElement* p = prop(o, name);
    // The value starts at index 4 in records named "P" and at index 3 otherwise; a missing value
    // gives fallback.
    return p ? p->realAt(p->name == "P" ? 4 : 3, fallback) : fallback;
}

Vec3d SceneImpl::propVec(const FbxObject* o, const std::string& name, const Vec3d& fallback) const
{
    const FbxElement* p = prop(o, name);
    if (!p)
        return fallback;
    // Same start-index rule as propReal, with each component falling back on its own.
    const size_t first = p->name == "P" ? 4 : 3;
    return Vec3d{p->realAt(first, fallback.x), p->realAt(first + 1, fallback.y), p->realAt(first + 2, fallback.z)};
}

void SceneImpl::readTemplates()
{
    // Templates come from Definitions, one per ObjectType, keyed by its first string. emplace
    // keeps the first template when a type appears twice.
    const FbxElement* defs = m_doc.root().child("Definitions");
    if (!defs)
        return;
    for (const FbxElement* type : defs->childrenNamed("ObjectType"))
        if (const FbxElement* tmpl = type->child("PropertyTemplate"))
            m_templates.emplace(type->stringAt(0), tmpl);
}

void SceneImpl::readMotion(Node* node)
{
    // Nodes without a model keep no motion, so localAt uses their fixed local transform.
    const FbxObject* model = node->m_modelId > 0 ? m_doc.object(node->m_modelId) : nullptr;
    if (!model)
        return;
    auto motion = std::make_shared<NodeMotion>();
    // Static values, each falling back to the class template and then to the rest pose (zero, or
    // unit scaling).
    motion->translation = propVec(model, "Lcl Translation", Vec3d{});
    motion->rotation = propVec(model, "Lcl Rotation", Vec3d{});
    motion->scaling = propVec(model, "Lcl Scaling", Vec3d{1, 1, 1});
    motion->rotationOffset = propVec(model, "RotationOffset", Vec3d{});
    motion->rotationPivot = propVec(model, "RotationPivot", Vec3d{});
    motion->scalingOffset = propVec(model, "ScalingOffset", Vec3d{});
    motion->scalingPivot = propVec(model, "ScalingPivot", Vec3d{});
    motion->preRotation = propVec(model, "PreRotation", Vec3d{});
    motion->postRotation = propVec(model, "PostRotation", Vec3d{});
    // RotationOrder is read as a real and truncated; eulerRotation treats values outside 0 to 5 as
    // 0.
    motion->rotationOrder = int(propReal(model, "RotationOrder", 0));
    motion->prepare();
    static const char* const groups[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    static const char* const components[3] = {"d|X", "d|Y", "d|Z"};
    // Only curve nodes connected to each transform property count; other classes on the property
    // are skipped.
    for (int g = 0; g < 3; ++g)
        for (const FbxObject* cn : m_doc.sourceObjectsOnProperty(model->id, groups[g])) {
            if (cn->className != "AnimationCurveNode")
                continue;
            for (int c = 0; c < 3; ++c) {
                Curve curve;
                int stack = -1;
                if (!curveOf(cn->id, components[c], curve, stack))
                    continue;
                // Channel 3 * g + c matches the order in NodeMotion::local: rotation Y is 3 * 1 +
                // 1 = 4. The first curve per stack and channel is kept, and later ones are
                // ignored.
                NodeMotion::Channels& ch = motion->byStack[stack];
                if (!ch.animated[3 * g + c]) {
                    ch.curve[3 * g + c] = std::move(curve);
                    ch.animated[3 * g + c] = true;
                }
            }
        }
    node->m_motion = std::move(motion);
}

namespace {

/// The places a file a scene names is looked for, in order: the files beside the scene's file
/// come first; an absolute name is the one it had on the machine that wrote it, and is tried last.
std::vector<std::string> candidatesFor(const std::string& scenePath, const std::string& absolute, const std::string& relative)
{
    namespace fs = std::filesystem;
    // Example: for a relative name "tex\wood.png", the places tried are tex/wood.png beside the
    // scene, then wood.png beside it, then textures/wood.png, and last the absolute name as
    // written.
    const std::string abs = slashes(absolute), rel = slashes(relative);
    const fs::path base = fs::path(scenePath).parent_path();
    std::vector<fs::path> candidates;
    if (!rel.empty() && !fs::path(rel).is_absolute())
        candidates.push_back(base / rel);
    // The bare file name comes from the relative name when there is one, otherwise from the
    // absolute name.
    const std::string& named = !rel.empty() ? rel : abs;
    const std::string bare = named.substr(named.find_last_of('/') == std::string::npos ? 0 : named.find_last_of('/') + 1);
    // An empty name, "." or ".." would name the base directory or its parent rather than a file.
    if (!bare.empty() && bare != "." && bare != "..") {
        candidates.push_back(base / bare);
        candidates.push_back(base / "textures" / bare);
    }
    if (!rel.empty() && fs::path(rel).is_absolute())
        candidates.push_back(fs::path(rel));
    if (!abs.empty())
        candidates.push_back(fs::path(abs));
    // lexically_normal removes "." and ".." parts without touching the disk.
    std::vector<std::string> out;
    for (const fs::path& c : candidates)
        out.push_back(c.lexically_normal().string());
    return out;
}

/// The absolute and relative names of a texture object.
std::pair<std::string, std::string> textureNames(const FbxObject* tex)
{
    // Both spellings of the record are accepted, FileName first; when no absolute name is found,
    // the Path property is used.
    const FbxElement* absEl = tex->element->child("FileName");
    if (!absEl)
        absEl = tex->element->child("Filename");
    const FbxElement* relEl = tex->element->child("RelativeFilename");
    std::string abs = absEl ? absEl->stringAt(0) : std::string();
    const std::string rel = relEl ? relEl->stringAt(0) : std::string();
    if (abs.empty())
        abs = FbxDocument::propertyString(tex->element, "Path");
    return {abs, rel};
}

} // namespace

// Returns the first candidate that exists and that the installed isFile accepts, or an empty
// string when none does.
std::string SceneImpl::resolveFile(const std::string& absolute, const std::string& relative) const
{
    namespace fs = std::filesystem;
    const FileAccess& access = fileAccess();
    for (const std::string& c : candidatesFor(m_path, absolute, relative)) {
        std::error_code ec;
        // symlink_status does not follow links, so a link counts as existing and isFile then
        // decides.
        if (fs::exists(fs::symlink_status(fs::path(c), ec)) && access.isFile(c))
            return c;
    }
    return std::string();
}

// For each Texture or Cache object that names a file, gives the places resolveFile would look, in
// order. Loads its own document, and an unreadable file gives an empty list.
std::vector<std::vector<std::string>> namedFileCandidates(std::string bytes, const std::string& path)
{
    std::vector<std::vector<std::string>> out;
    FbxDocument doc;
    std::string error;
    if (!doc.load(std::move(bytes), error))
        return out;
    for (const FbxObject& o : doc.objects()) {
        if (o.className == "Texture") {
            const auto [abs, rel] = textureNames(&o);
            if (!abs.empty() || !rel.empty())
                out.push_back(candidatesFor(path, abs, rel));
        } else if (o.className == "Cache") {
            const std::string rel = FbxDocument::propertyString(o.element, "CacheFile");
            const std::string abs = FbxDocument::propertyString(o.element, "CacheAbsoluteFile");
            if (!abs.empty() || !rel.empty())
                out.push_back(candidatesFor(path, abs, rel));
        }
    }
    return out;
}

namespace {

/// Asks the importer to give up once the user has cancelled the import.
class StopWhenCancelled : public Assimp::ProgressHandler
{
public:
    // Returning false asks the importer to stop.
    bool Update(float) override { return !mx::cancelRequested(); }
};

/// True (with the reason in error) when the user has cancelled the import.
bool cancelled(std::string& error)
{
    if (!mx::cancelRequested())
        return false;
    error = mx::Reason(mx::reasons::Cancelled);
    return true;
}

} // namespace

// Decodes the main mesh and shape arrays on the worker threads before the importer runs. Without
// workers, every array decodes when it is first read.
void SceneImpl::decodeGeometryArrays()
{
    if (!m_workers)
        return;
    // The arrays the meshes and shapes are read from (the first layer of each kind); any other
    // array decodes when first read. The child records are read here, on this thread.
    std::vector<const FbxValue*> arrays;
    const auto add = [&arrays](const FbxElement* e) {
        // Only arrays that still hold undecoded bytes are queued.
        if (e && !e->values.empty() && e->values[0].undecodedBytes() > 0)
            arrays.push_back(&e->values[0]);
    };
    static const std::pair<const char*, std::vector<const char*>> kLayers[] = {
        {"LayerElementNormal", {"Normals", "NormalsIndex", "NormalIndex"}},
        {"LayerElementUV", {"UV", "UVIndex"}},
        {"LayerElementMaterial", {"Materials"}},
        {"LayerElementTangent", {"Tangents", "TangentsIndex", "TangentIndex"}},
    };
    for (const FbxObject& o : m_doc.objects()) {
        if (o.className != "Geometry" || !o.element)
            continue;
        const FbxElement* g = o.element;
        if (o.subClass == "Mesh") {
            add(g->child("Vertices"));
            add(g->child("PolygonVertexIndex"));
            for (const auto& layer : kLayers)
                if (const FbxElement* l = g->child(layer.first))
                    for (const char* name : layer.second)
                        add(l->child(name));
        } else if (o.subClass == "Shape") {
            add(g->child("Indexes"));
            add(g->child("Vertices"));
        }
    }
    // With fewer than two arrays there is nothing to share between threads, so they decode when
    // read.
    if (arrays.size() < 2)
        return;
    // Largest first, taken one at a time by whichever thread is free.
    std::stable_sort(arrays.begin(), arrays.end(),
                     [](const FbxValue* a, const FbxValue* b) { return a->undecodedBytes() > b->undecodedBytes(); });
    std::atomic<size_t> next{0};
    // Each thread takes the next index from the shared counter until none remain. The lambda holds
    // arrays and next by reference, so it relies on m_workers returning only after every thread
    // has finished.
    m_workers([&arrays, &next] {
        for (size_t i = next++; i < arrays.size(); i = next++)
            arrays[i]->decodeNow();
    });
}

// On any failure, error is set and false returned. The stages run in order because each uses what
// the one before it read.
bool SceneImpl::build(std::string bytes, const std::string& path, std::string& error, bool importerReadsAll)
{
    m_path = path;
    // An empty file is rejected before any parsing.
    if (bytes.empty()) {
        error = mx::Reason(mx::reasons::FbxEmpty);
        return false;
    }
    // Stage 1: our own reading of the node tree (also rejects what is not FBX before the importer sees it).
    std::string docError;
    if (!m_doc.load(std::move(bytes), docError)) {
        error = mx::Reason(mx::reasons::FbxUnreadable).argCarried(docError);
        return false;
    }
    readTemplates();
    // Cancellation is checked between stages and once per mesh node.
    if (cancelled(error))
        return false;
    decodeGeometryArrays();
    // Stage 2: the importer's scene: hierarchy, transforms, animation, triangulation. Skin weights,
    // materials, textures, lights and extra layers come from our own reading, so it skips them.
    // The importer and its scene live only while the scene is built: what is read from them is
    // copied out (node tree, fixed transforms, triangles), so a loaded scene holds none of it.
    Assimp::Importer importer;
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, true);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_WEIGHTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_MATERIALS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_TEXTURES, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_LIGHTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ALL_GEOMETRY_LAYERS, false);
    importer.SetProgressHandler(new StopWhenCancelled);  // the importer owns it
    {
        // The importer reads a copy without the objects it need not see (animation curves,
        // deformers, shapes and the meshes read here), or, when no copy can be made, the file
        // with those it would copy hidden.
        const bool geometryHere = !importerReadsAll && allGeometryReadableHere();
        // An empty lean string means no copy was made, and importerReadsAll never makes one. The
        // predicate keeps an object when it returns true.
        std::string lean = importerReadsAll ? std::string() : m_doc.copyWithoutObjects([geometryHere](const FbxObject& o) {
            if (o.className == "AnimationCurve" || o.className == "AnimationCurveNode" || o.className == "Deformer")
                return false;
            return !(o.className == "Geometry" && (o.subClass == "Shape" || (geometryHere && o.subClass == "Mesh")));
        });
        // Hiding is the fallback when no copy exists. The HiddenObjects destructor restores the
        // bytes when this block ends, after the importer has read them, so m_doc.bytes() is
        // unchanged afterwards.
        std::optional<HiddenObjects> hidden;
        m_geometryHere = geometryHere;
        if (lean.empty() && !importerReadsAll) {
            hidden.emplace(m_doc, geometryHere);
            // If the meshes could not be hidden, the importer reads them, and m_geometryHere
            // records that.
            m_geometryHere = hidden->meshesHidden();
        }
        const std::string& data = lean.empty() ? m_doc.bytes() : lean;
        // The importer triangulates. "fbx" names the format, because bytes in memory have no file
        // extension.
        m_ai = importer.ReadFileFromMemory(data.data(), data.size(), aiProcess_Triangulate, "fbx");
    }
    if (cancelled(error)) {
        // m_ai points into the importer's scene, which the Importer frees when it is destroyed at
        // return, so m_ai is cleared on every exit.
        m_ai = nullptr;
        return false;
    }
    if (!m_ai || !m_ai->mRootNode) {
        m_ai = nullptr;
        // The error carries the importer's own message.
        error = mx::Reason(mx::reasons::FbxImportFailed).arg(importer.GetErrorString());
        return false;
    }
    // Stage 3: axes, unit and time mode from the global settings.
    readSettings();
    // Stage 4: logical nodes with the helper nodes folded in, paired with the file's models.
    Node* root = makeNode(m_ai->mRootNode, nullptr);
    // The root pairs with object id 0, and each child with a Model connected to its parent's
    // model.
    pairModels(root, 0);
    mapFirstLayers();
    for (auto& n : m_nodes) {
        classify(n.get());
        readMotion(n.get());
    }
    readStacks();
    // Scene order: depth first from the root.
    std::vector<const Node*> stack{root};
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        const_cast<Node*>(n)->m_index = int(m_order.size());
        m_order.push_back(n);
        for (auto it = n->children().rbegin(); it != n->children().rend(); ++it)
            stack.push_back(*it);
    }
    // Stage 5: meshes, skins, blend shapes and caches need every node in place (cluster links).
    for (auto& n : m_nodes) {
        // Mesh nodes without a model have no geometry to look up.
        if (n->m_kind != NodeKind::Mesh || n->m_modelId < 0)
            continue;
        if (cancelled(error)) {
            m_ai = nullptr;
            return false;
        }
        // Only the first connected Mesh geometry is built.
        for (const FbxObject* g : m_doc.sourceObjects(n->m_modelId, "Geometry"))
            if (g->subClass == "Mesh") {
                buildMesh(n.get(), *g);
                break;
            }
        // A mesh model whose geometry was not built becomes a null node.
        if (!n->m_mesh)
            n->m_kind = NodeKind::Null;
        readMaterials(n.get());
    }
    // Everything the scene needs is copied out; the importer's scene, the node tree and the file
    // bytes go now, before callers allocate their meshes.
    for (auto& n : m_nodes)
        std::vector<const void*>().swap(n->m_chain);
    m_ai = nullptr;
    m_templates.clear();
    m_stackOfFirstLayer.clear();
    {
        // Moved out and destroyed, so the file bytes' buffer is freed (assigning an empty
        // document would keep the string's capacity).
        FbxDocument released(std::move(m_doc));
    }
    // A fresh document is assigned after the move, so m_doc is left in a known empty state.
    m_doc = FbxDocument();
    return true;
}

void SceneImpl::readSettings()
{
    const aiMetadata* meta = m_ai->mMetaData;
    const FbxElement* gs = m_doc.globalSettings();
    // Each integer setting comes from the importer's metadata first, then from the document's
    // global settings, then from fallback.
    auto metaInt = [&](const char* key, int fallback) {
        int32_t v = 0;
        if (meta && meta->Get(key, v))
            return int(v);
        return int(FbxDocument::propertyInt(gs, key, fallback));
    };
    m_axes.upAxis = metaInt("UpAxis", 1);
    m_axes.upSign = metaInt("UpAxisSign", 1);
    m_axes.frontAxis = metaInt("FrontAxis", 2);
    m_axes.frontSign = metaInt("FrontAxisSign", 1);
    m_axes.coordAxis = metaInt("CoordAxis", 0);
    m_axes.coordSign = metaInt("CoordAxisSign", 1);
    float unit = 0;
    if (meta && meta->Get("UnitScaleFactor", unit))
        m_axes.unitScale = unit;
    else
        m_axes.unitScale = FbxDocument::propertyReal(gs, "UnitScaleFactor", 1.0);
    // The importer keeps the value as a float; the document has it exactly.
    const double exact = FbxDocument::propertyReal(gs, "UnitScaleFactor", m_axes.unitScale);
    // The exact document value replaces the float only when the two agree within one part in a
    // million.
    if (std::fabs(exact - m_axes.unitScale) <= 1e-6 * std::fabs(exact))
        m_axes.unitScale = exact;
    // A zero, negative, NaN or infinite scale becomes 1.
    if (!(m_axes.unitScale > 0) || !std::isfinite(m_axes.unitScale))
        m_axes.unitScale = 1.0;

    // Rows of the rotation are the file's right, up and front directions: they become +X, +Y, +Z.
    auto axisOk = [](int a) { return a >= 0 && a <= 2; };
    // All three axes must lie in 0 to 2 and differ from each other; otherwise r keeps its default.
    const bool distinct = axisOk(m_axes.upAxis) && axisOk(m_axes.frontAxis) && axisOk(m_axes.coordAxis) &&
                          m_axes.upAxis != m_axes.frontAxis && m_axes.upAxis != m_axes.coordAxis && m_axes.frontAxis != m_axes.coordAxis;
    Matrix4 r;
    if (distinct) {
        for (int i = 0; i < 16; ++i)
            r.m[i] = 0;
        r.at(3, 3) = 1;
        // Example: coord X +1, up Z +1 and front Y -1 give rows (1,0,0), (0,0,1) and (0,-1,0), so
        // a file vector (x, y, z) becomes (x, z, -y).
        r.at(0, m_axes.coordAxis) = m_axes.coordSign < 0 ? -1 : 1;
        r.at(1, m_axes.upAxis) = m_axes.upSign < 0 ? -1 : 1;
        r.at(2, m_axes.frontAxis) = m_axes.frontSign < 0 ? -1 : 1;
    }
    m_axisRotation = r;
    m_unit = Matrix4::scaling(Vec3d{m_axes.unitScale, m_axes.unitScale, m_axes.unitScale});
    // Kept alongside m_unit so no query has to invert it.
    m_unitInverse = m_unit.inverse();

    // TimeMode is used when it is set, otherwise FrameRate; the document's TimeMode below
    // overrides both.
    const int mode = metaInt("TimeMode", -1) >= 0 ? metaInt("TimeMode", 0) : metaInt("FrameRate", 0);
    float custom = 0;
    // The document's custom rate is preferred; the importer's is taken only when the document has
    // none (the -1 fallback).
    double customRate = FbxDocument::propertyReal(gs, "CustomFrameRate", -1);
    if (meta && meta->Get("CustomFrameRate", custom) && customRate < 0)
        customRate = custom;
    m_frameRate = frameRateOfMode(int(FbxDocument::propertyInt(gs, "TimeMode", mode)), customRate);
    // Timeline bounds as written in the file; 0 when absent.
    m_timelineStart = FbxDocument::propertyInt(gs, "TimeSpanStart", 0);
    m_timelineStop = FbxDocument::propertyInt(gs, "TimeSpanStop", 0);
}

// Folds a run of importer helper nodes into one Node. It follows single-child helpers down to the
// real node, multiplying geometric helpers into m_geometric and collecting the others in m_chain.
Node* SceneImpl::makeNode(const aiNode* top, Node* parent)
{
    m_nodes.push_back(std::make_unique<Node>());
    Node* node = m_nodes.back().get();
    node->m_parent = parent;
    const aiNode* cur = top;
    for (;;) {
        const std::string suffix = helperSuffix(cur);
        // A node that is not a helper, or a helper with more or fewer than one child, ends the run
        // and becomes the node itself.
        if (suffix.empty() || cur->mNumChildren != 1)
            break;
        if (isGeometric(suffix))
            node->m_geometric = node->m_geometric * fromAi(cur->mTransformation);
        else
            node->m_chain.push_back(cur);
        cur = cur->mChildren[0];
    }
    // The last node reached is always in the chain, so m_chain.back() is the importer node
    // carrying meshes and children.
    node->m_chain.push_back(cur);
    for (const void* p : node->m_chain)
        node->m_fixedLocal = node->m_fixedLocal * fromAi(static_cast<const aiNode*>(p)->mTransformation);
    std::string name = cur->mName.C_Str();
    const size_t mark = name.find(kHelperMark);
    // When the run ends on a helper, only the name before the marker is kept:
    // "Arm_$AssimpFbx$_Rotation" becomes "Arm".
    if (mark != std::string::npos)
        name.resize(mark);
    node->m_name = name;
    if (!node->m_geometric.isIdentity())
        node->m_geometric = m_unit * node->m_geometric * m_unitInverse;
    addChildren(node, cur);
    return node;
}

// Builds a Node for each child of the real importer node, in order.
void SceneImpl::addChildren(Node* node, const aiNode* real)
{
    for (unsigned i = 0; i < real->mNumChildren; ++i) {
        const aiNode* c = real->mChildren[i];
        const std::string suffix = helperSuffix(c);
        // The inverse geometric helpers sit between a node and its children; they only undo the
        // geometric transform, which the children never see.
        if (!suffix.empty() && isGeometric(suffix) && isInverse(suffix)) {
            // Their children are attached directly to node, recursively.
            addChildren(node, c);
            continue;
        }
        node->m_children.push_back(makeNode(c, node));
    }
}

void SceneImpl::pairModels(Node* node, int64_t modelId)
{
    // Nodes are registered by model id only for ids above 0, so the root's 0 and an unpaired -1
    // are not.
    node->m_modelId = modelId;
    if (modelId > 0)
        m_nodeByModel[modelId] = node;
    std::vector<const FbxObject*> models = m_doc.sourceObjects(modelId, "Model");
    std::vector<bool> used(models.size(), false);
    for (size_t i = 0; i < node->m_children.size(); ++i) {
        Node* child = node->m_children[i];
        int pick = -1;
        // The model at the same position is preferred when its name matches; otherwise the first
        // unused model with that name is taken. Each model is used at most once, so two children
        // with the same name pair with two different models, in order.
        if (i < models.size() && !used[i] && models[i]->name == child->m_name)
            pick = int(i);
        for (size_t k = 0; pick < 0 && k < models.size(); ++k)
            if (!used[k] && models[k]->name == child->m_name)
                pick = int(k);
        if (pick < 0) {
            // A child without a matching model is still visited, with id -1.
            pairModels(child, -1);
            continue;
        }
        used[size_t(pick)] = true;
        pairModels(child, models[size_t(pick)]->id);
    }
}

void SceneImpl::classify(Node* node)
{
    // The chain's last entry is the real importer node.
    const aiNode* real = static_cast<const aiNode*>(node->m_chain.back());
    const FbxObject* model = node->m_modelId > 0 ? m_doc.object(node->m_modelId) : nullptr;
    if (model) {
        const std::string& s = model->subClass;
        // The model's subclass decides the kind; any other subclass makes a null node.
        if (s == "Mesh")
            node->m_kind = NodeKind::Mesh;
        else if (s == "LimbNode" || s == "Limb" || s == "Root" || s == "Skeleton")
            node->m_kind = NodeKind::Skeleton;
        else if (s == "Camera")
            node->m_kind = NodeKind::Camera;
        else if (s == "Light")
            node->m_kind = NodeKind::Light;
        else
            node->m_kind = NodeKind::Null;
    } else if (real->mNumMeshes > 0) {
        // Without a model, a node is a mesh only when the importer gave it meshes; otherwise its
        // kind stays as constructed.
        node->m_kind = NodeKind::Mesh;
    }
    if (node->m_kind == NodeKind::Camera) {
        auto cam = std::make_unique<Camera>();
        cam->name = node->m_name;
        bool found = false;
        // The model's first node attribute describes the camera; the loop ends after it.
        if (model)
            for (const FbxObject* attr : m_doc.sourceObjects(model->id, "NodeAttribute")) {
                const double w = propReal(attr, "AspectWidth", 0);
                const double h = propReal(attr, "AspectHeight", 0);
                // The aspect is set only when both sides are positive; otherwise it keeps its
                // default.
                if (w > 0 && h > 0)
                    cam->aspect = w / h;
                // FieldOfView is the horizontal angle when the aperture mode says so (1); a
                // vertical angle written on its own wins.
                const int apertureMode = int(propReal(attr, "ApertureMode", 2));
                const double fov = propReal(attr, "FieldOfView", cam->fieldOfViewY);
                cam->fieldOfView = fov;
                if (FbxDocument::property(attr->element, "FieldOfViewY"))
                    cam->fieldOfViewY = propReal(attr, "FieldOfViewY", fov);
                else if (apertureMode == 1 && cam->aspect > 0)
                    cam->fieldOfViewY = 2 * std::atan(std::tan(fov * M_PI / 360.0) / cam->aspect) * 180.0 / M_PI;
                else
                    cam->fieldOfViewY = fov;
                found = true;
                break;
            }
        // Without an attribute, the importer's camera of the same name is used, with
        // mHorizontalFOV doubled and converted to degrees. The loop does not stop at a match, so
        // the last match wins.
        for (unsigned i = 0; !found && i < m_ai->mNumCameras; ++i)
            if (node->m_name == m_ai->mCameras[i]->mName.C_Str()) {
                cam->fieldOfViewY = 2 * m_ai->mCameras[i]->mHorizontalFOV * 180.0 / M_PI;
                cam->fieldOfView = cam->fieldOfViewY;
                if (m_ai->mCameras[i]->mAspect > 0)
                    cam->aspect = m_ai->mCameras[i]->mAspect;
            }
        node->m_camera = std::move(cam);
    }
}

void SceneImpl::readStacks()
{
    for (const FbxObject& o : m_doc.objects()) {
        if (o.className != "AnimationStack")
            continue;
        // One AnimStack per AnimationStack, in object order, which is the order mapFirstLayers
        // numbers them in, so stack indices match.
        AnimStack s;
        s.name = o.name;
        s.localStart = FbxDocument::propertyInt(o.element, "LocalStart", 0);
        s.localStop = FbxDocument::propertyInt(o.element, "LocalStop", 0);
        // Take info is matched by name, and the first match wins.
        for (const FbxTakeInfo& take : m_doc.takes())
            if (take.name == s.name) {
                s.hasTakeInfo = true;
                s.takeStart = take.localStart;
                s.takeStop = take.localStop;
                break;
            }
        m_stacks.push_back(std::move(s));
    }
}

void SceneImpl::mapFirstLayers()
{
    // Stacks are numbered in object order, matching m_stacks.
    std::unordered_map<int64_t, int> stackIndex;
    for (const FbxObject& o : m_doc.objects())
        if (o.className == "AnimationStack")
            stackIndex.emplace(o.id, int(stackIndex.size()));
    for (const FbxObject& layer : m_doc.objects()) {
        if (layer.className != "AnimationLayer")
            continue;
        int stack = -1;
        // A layer maps to a stack only when it is that stack's first AnimationLayer source. A
        // layer that is first in several stacks keeps the last one met.
        for (const FbxConnection* lc : m_doc.destinations(layer.id)) {
            const auto it = stackIndex.find(lc->parent);
            if (it == stackIndex.end())
                continue;
            const std::vector<const FbxObject*> layers = m_doc.sourceObjects(it->first, "AnimationLayer");
            if (!layers.empty() && layers.front()->id == layer.id)
                stack = it->second;
        }
        if (stack >= 0)
            m_stackOfFirstLayer[layer.id] = stack;
    }
}

void SceneImpl::readMaterials(Node* node)
{
    // Nodes without a model have no materials.
    if (node->m_modelId <= 0)
        return;
    auto addTexture = [this](const FbxObject* tex, Material& m) {
        const auto [abs, rel] = textureNames(tex);
        if (abs.empty() && rel.empty())
            return;
        // Found files are stored as resolved paths. Missing ones keep the name from the file,
        // relative preferred, with forward slashes.
        const std::string found = resolveFile(abs, rel);
        if (!found.empty())
            m.diffuseFiles.push_back(found);
        else
            m.missingFiles.push_back(slashes(!rel.empty() ? rel : abs));
    };
    for (const FbxObject* mat : m_doc.sourceObjects(node->m_modelId, "Material")) {
        Material m;
        m.name = mat->name;
        const std::vector<const FbxObject*> diffuse = m_doc.sourceObjectsOnProperty(mat->id, "DiffuseColor");
        // A LayeredTexture anywhere on DiffuseColor makes the material layered; then only the
        // textures inside layered textures count.
        for (const FbxObject* o : diffuse)
            if (o->className == "LayeredTexture")
                m.layered = true;
        // Objects of another class on the property are passed over; the textures after them count.
        for (const FbxObject* o : diffuse) {
            if (m.layered) {
                if (o->className != "LayeredTexture")
                    continue;
                for (const FbxObject* tex : m_doc.sourceObjects(o->id, "Texture"))
                    addTexture(tex, m);
            } else if (o->className == "Texture") {
                addTexture(o, m);
            }
        }
        node->m_materials.push_back(std::move(m));
    }
}

} // namespace mxfbx
