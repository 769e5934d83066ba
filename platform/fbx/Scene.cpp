#include "platform/fbx/Scene.h"

#include "platform/fbx/SceneImpl.h"

#include <assimp/anim.h>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace mxfbx {

namespace {

const char kHelperMark[] = "_$AssimpFbx$_";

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
    return at == std::string::npos ? std::string() : name.substr(at + sizeof(kHelperMark) - 1);
}

bool isGeometric(const std::string& suffix) { return suffix.rfind("Geometric", 0) == 0; }
bool isInverse(const std::string& suffix) { return suffix.size() >= 7 && suffix.compare(suffix.size() - 7, 7, "Inverse") == 0; }

double frameRateOfMode(int mode, double custom)
{
    static const double rates[] = {30, 120, 100, 60, 50, 48, 30, 30, 29.97, 29.97, 25, 24, 1000, 23.976, -1, 96, 72, 59.94};
    if (mode < 0 || mode >= int(sizeof(rates) / sizeof(rates[0])))
        return 30;
    if (mode == 14)
        return custom > 0 ? custom : 30;
    return rates[mode];
}

template <typename Key>
size_t keyBefore(const Key* keys, unsigned count, double time)
{
    // Last key with mTime <= time (0 when the time is before the first key).
    size_t lo = 0, hi = count;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (keys[mid].mTime <= time)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

Vec3d sampleVector(const aiVectorKey* keys, unsigned count, double time, const Vec3d& fallback)
{
    if (count == 0)
        return fallback;
    const size_t i = keyBefore(keys, count, time);
    const aiVector3D& a = keys[i].mValue;
    if (i + 1 >= count || time <= keys[i].mTime)
        return Vec3d{a.x, a.y, a.z};
    const aiVector3D& b = keys[i + 1].mValue;
    const double f = (time - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime);
    return Vec3d{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

Quatd sampleRotation(const aiQuatKey* keys, unsigned count, double time)
{
    if (count == 0)
        return Quatd();
    const size_t i = keyBefore(keys, count, time);
    aiQuaternion q = keys[i].mValue;
    if (i + 1 < count && time > keys[i].mTime) {
        const double f = (time - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime);
        aiQuaternion::Interpolate(q, keys[i].mValue, keys[i + 1].mValue, ai_real(f));
    }
    return Quatd{q.x, q.y, q.z, q.w};
}

std::string slashes(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------------

double Curve::evaluate(Time t) const
{
    if (times.empty() || values.size() < times.size())
        return 0.0;
    if (t <= times.front())
        return values.front();
    if (t >= times.back())
        return values[times.size() - 1];
    const size_t i = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
    const Interpolation mode = i < interpolation.size() ? interpolation[i] : Linear;
    if (mode == Constant)
        return values[i];
    const double f = double(t - times[i]) / double(times[i + 1] - times[i]);
    if (mode == Cubic && i < rightSlope.size() && i < nextLeftSlope.size()) {
        const double span = toSeconds(times[i + 1] - times[i]);
        const double f2 = f * f, f3 = f2 * f;
        return (2 * f3 - 3 * f2 + 1) * values[i] + (f3 - 2 * f2 + f) * span * rightSlope[i] +
               (-2 * f3 + 3 * f2) * values[i + 1] + (f3 - f2) * span * nextLeftSlope[i];
    }
    return values[i] + (values[i + 1] - values[i]) * f;
}

const Curve* BlendShapeChannel::curve(int stack) const
{
    auto it = curveByStack.find(stack);
    return it == curveByStack.end() ? nullptr : &it->second;
}

int VertexCache::channelIndex(const std::string& name) const
{
    // A point cache holds exactly one channel, whatever the deformer calls it.
    (void)name;
    return loaded ? 0 : -1;
}

int VertexCache::channelLength(int index) const
{
    if (!loaded || index != 0)
        return 0;
    return pointCount * 3;
}

bool VertexCache::read(int index, Time t, std::vector<float>& buffer) const
{
    if (!loaded || index != 0 || sampleCount <= 0 || pointCount <= 0 || sampleRate <= 0)
        return false;
    const double frame = toSeconds(t) * frameRate;
    double s = (frame - startFrame) / sampleRate;
    if (s < 0)
        s = 0;
    if (s > sampleCount - 1)
        s = sampleCount - 1;
    const int s0 = int(std::floor(s));
    const int s1 = std::min(s0 + 1, sampleCount - 1);
    const double f = s - s0;
    const size_t n = size_t(pointCount) * 3;
    buffer.resize(n);
    const float* a = samples.data() + size_t(s0) * n;
    const float* b = samples.data() + size_t(s1) * n;
    for (size_t i = 0; i < n; ++i)
        buffer[i] = float(a[i] + (b[i] - a[i]) * f);
    return true;
}

// ---------------------------------------------------------------------------------------------

Scene::Scene() : d(new SceneImpl) {}
Scene::~Scene() = default;

std::unique_ptr<Scene> Scene::load(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "cannot open " + path;
        return nullptr;
    }
    const std::streamoff size = in.tellg();
    std::string bytes(size > 0 ? size_t(size) : 0, '\0');
    in.seekg(0);
    if (size > 0 && !in.read(&bytes[0], size)) {
        error = "cannot read " + path;
        return nullptr;
    }
    return loadFromMemory(std::move(bytes), path, error);
}

std::unique_ptr<Scene> Scene::loadFromMemory(std::string bytes, const std::string& path, std::string& error)
{
    std::unique_ptr<Scene> scene(new Scene);
    if (!scene->d->build(std::move(bytes), path, error))
        return nullptr;
    return scene;
}

const Node* Scene::root() const { return d->m_order.empty() ? nullptr : d->m_order.front(); }
const std::vector<const Node*>& Scene::nodes() const { return d->m_order; }
const std::vector<AnimStack>& Scene::stacks() const { return d->m_stacks; }
double Scene::frameRate() const { return d->m_frameRate; }
Time Scene::frameDuration() const { return Time(std::llround(double(kTicksPerSecond) / d->m_frameRate)); }
Time Scene::timelineStart() const { return d->m_timelineStart; }
Time Scene::timelineStop() const { return d->m_timelineStop; }
const SourceAxes& Scene::sourceAxes() const { return d->m_axes; }

void Scene::setCurrentStack(int index)
{
    d->m_currentStack = index >= 0 && index < int(d->m_stacks.size()) ? index : -1;
}

int Scene::currentStack() const { return d->m_currentStack; }

Matrix4 Scene::localTransform(const Node* node, Time t) const
{
    return node ? d->localAt(node, t) : Matrix4();
}

Matrix4 Scene::globalTransform(const Node* node, Time t) const
{
    Matrix4 g;
    std::vector<const Node*> path;
    for (const Node* n = node; n; n = n->parent())
        path.push_back(n);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        g = g * d->localAt(*it, t);
    return g;
}

// ---------------------------------------------------------------------------------------------

Matrix4 SceneImpl::localAt(const Node* node, Time t) const
{
    const std::unordered_map<std::string, const aiNodeAnim*>* channels = nullptr;
    double ticks = 0;
    if (m_currentStack >= 0 && m_currentStack < int(m_channels.size()) && m_stackAnimation[size_t(m_currentStack)] >= 0) {
        channels = &m_channels[size_t(m_currentStack)];
        const aiAnimation* anim = m_ai->mAnimations[m_stackAnimation[size_t(m_currentStack)]];
        const double tps = anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : m_frameRate;
        // The importer counts animation keys from the stack's start.
        ticks = toSeconds(t - m_stacks[size_t(m_currentStack)].localStart) * tps;
    }
    Matrix4 local;
    for (const void* p : node->m_chain) {
        const aiNode* link = static_cast<const aiNode*>(p);
        const aiNodeAnim* ch = nullptr;
        if (channels && !channels->empty()) {
            auto it = channels->find(link->mName.C_Str());
            if (it != channels->end())
                ch = it->second;
        }
        if (!ch) {
            local = local * fromAi(link->mTransformation);
            continue;
        }
        const Vec3d pos = sampleVector(ch->mPositionKeys, ch->mNumPositionKeys, ticks, Vec3d{});
        const Quatd rot = sampleRotation(ch->mRotationKeys, ch->mNumRotationKeys, ticks);
        const Vec3d scl = sampleVector(ch->mScalingKeys, ch->mNumScalingKeys, ticks, Vec3d{1, 1, 1});
        local = local * Matrix4::compose(pos, rot, scl);
    }
    if (!node->m_parent)
        return local;   // the root stays the identity frame of the converted scene
    return m_convert * local * m_convertInverse;
}

bool SceneImpl::build(std::string bytes, const std::string& path, std::string& error)
{
    m_path = path;
    if (bytes.empty()) {
        error = "empty file";
        return false;
    }
    // Stage 1: our own reading of the node tree (also rejects what is not FBX before the importer sees it).
    std::string docError;
    if (!m_doc.load(std::move(bytes), docError)) {
        error = "not a readable FBX file: " + docError;
        return false;
    }
    // Stage 2: the importer's scene: hierarchy, transforms, animation, triangulation. Skin weights,
    // materials, textures, lights and extra layers come from our own reading, so it skips them.
    m_importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, true);
    m_importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_WEIGHTS, false);
    m_importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_MATERIALS, false);
    m_importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_TEXTURES, false);
    m_importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_LIGHTS, false);
    m_importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ALL_GEOMETRY_LAYERS, false);
    const std::string& data = m_doc.bytes();
    m_ai = m_importer.ReadFileFromMemory(data.data(), data.size(), aiProcess_Triangulate, "fbx");
    if (!m_ai || !m_ai->mRootNode) {
        error = std::string("FBX import failed: ") + m_importer.GetErrorString();
        return false;
    }
    // Stage 3: axes, unit and time mode from the global settings.
    readSettings();
    // Stage 4: logical nodes with the helper nodes folded in, paired with the file's models.
    Node* root = makeNode(m_ai->mRootNode, nullptr);
    pairModels(root, 0);
    for (auto& n : m_nodes)
        classify(n.get());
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
        if (n->m_kind != NodeKind::Mesh || n->m_modelId < 0)
            continue;
        for (const FbxObject* g : m_doc.sourceObjects(n->m_modelId, "Geometry"))
            if (g->subClass == "Mesh") {
                buildMesh(n.get(), *g);
                break;
            }
        if (!n->m_mesh)
            n->m_kind = NodeKind::Null;
        readMaterials(n.get());
    }
    // Everything the scene needs is copied out; the node tree and the file bytes go now, before
    // callers allocate their meshes.
    m_doc = FbxDocument();
    return true;
}

void SceneImpl::readSettings()
{
    const aiMetadata* meta = m_ai->mMetaData;
    const FbxElement* gs = m_doc.globalSettings();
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
    if (std::fabs(exact - m_axes.unitScale) <= 1e-6 * std::fabs(exact))
        m_axes.unitScale = exact;
    if (!(m_axes.unitScale > 0) || !std::isfinite(m_axes.unitScale))
        m_axes.unitScale = 1.0;

    // Rows of the rotation are the file's right, up and front directions: they become +X, +Y, +Z.
    auto axisOk = [](int a) { return a >= 0 && a <= 2; };
    const bool distinct = axisOk(m_axes.upAxis) && axisOk(m_axes.frontAxis) && axisOk(m_axes.coordAxis) &&
                          m_axes.upAxis != m_axes.frontAxis && m_axes.upAxis != m_axes.coordAxis && m_axes.frontAxis != m_axes.coordAxis;
    Matrix4 r;
    if (distinct) {
        for (int i = 0; i < 16; ++i)
            r.m[i] = 0;
        r.at(3, 3) = 1;
        r.at(0, m_axes.coordAxis) = m_axes.coordSign < 0 ? -1 : 1;
        r.at(1, m_axes.upAxis) = m_axes.upSign < 0 ? -1 : 1;
        r.at(2, m_axes.frontAxis) = m_axes.frontSign < 0 ? -1 : 1;
    }
    double det = r.at(0, 0) * (r.at(1, 1) * r.at(2, 2) - r.at(1, 2) * r.at(2, 1)) -
                 r.at(0, 1) * (r.at(1, 0) * r.at(2, 2) - r.at(1, 2) * r.at(2, 0)) +
                 r.at(0, 2) * (r.at(1, 0) * r.at(2, 1) - r.at(1, 1) * r.at(2, 0));
    m_mirrored = det < 0;
    m_rotate = r;
    m_convert = r * Matrix4::scaling(Vec3d{m_axes.unitScale, m_axes.unitScale, m_axes.unitScale});
    m_convertInverse = m_convert.inverse();

    const int mode = metaInt("TimeMode", -1) >= 0 ? metaInt("TimeMode", 0) : metaInt("FrameRate", 0);
    float custom = 0;
    double customRate = FbxDocument::propertyReal(gs, "CustomFrameRate", -1);
    if (meta && meta->Get("CustomFrameRate", custom) && customRate < 0)
        customRate = custom;
    m_frameRate = frameRateOfMode(int(FbxDocument::propertyInt(gs, "TimeMode", mode)), customRate);
    m_timelineStart = FbxDocument::propertyInt(gs, "TimeSpanStart", 0);
    m_timelineStop = FbxDocument::propertyInt(gs, "TimeSpanStop", 0);
}

Node* SceneImpl::makeNode(const aiNode* top, Node* parent)
{
    m_nodes.push_back(std::make_unique<Node>());
    Node* node = m_nodes.back().get();
    node->m_parent = parent;
    const aiNode* cur = top;
    for (;;) {
        const std::string suffix = helperSuffix(cur);
        if (suffix.empty() || cur->mNumChildren != 1)
            break;
        if (isGeometric(suffix))
            node->m_geometric = node->m_geometric * fromAi(cur->mTransformation);
        else
            node->m_chain.push_back(cur);
        cur = cur->mChildren[0];
    }
    node->m_chain.push_back(cur);
    std::string name = cur->mName.C_Str();
    const size_t mark = name.find(kHelperMark);
    if (mark != std::string::npos)
        name.resize(mark);
    node->m_name = name;
    if (!node->m_geometric.isIdentity())
        node->m_geometric = m_convert * node->m_geometric * m_convertInverse;
    addChildren(node, cur);
    return node;
}

void SceneImpl::addChildren(Node* node, const aiNode* real)
{
    for (unsigned i = 0; i < real->mNumChildren; ++i) {
        const aiNode* c = real->mChildren[i];
        const std::string suffix = helperSuffix(c);
        // The inverse geometric helpers sit between a node and its children; they only undo the
        // geometric transform, which the children never see.
        if (!suffix.empty() && isGeometric(suffix) && isInverse(suffix)) {
            addChildren(node, c);
            continue;
        }
        node->m_children.push_back(makeNode(c, node));
    }
}

void SceneImpl::pairModels(Node* node, int64_t modelId)
{
    node->m_modelId = modelId;
    if (modelId > 0)
        m_nodeByModel[modelId] = node;
    std::vector<const FbxObject*> models = m_doc.sourceObjects(modelId, "Model");
    std::vector<bool> used(models.size(), false);
    for (size_t i = 0; i < node->m_children.size(); ++i) {
        Node* child = node->m_children[i];
        int pick = -1;
        if (i < models.size() && !used[i] && models[i]->name == child->m_name)
            pick = int(i);
        for (size_t k = 0; pick < 0 && k < models.size(); ++k)
            if (!used[k] && models[k]->name == child->m_name)
                pick = int(k);
        if (pick < 0) {
            pairModels(child, -1);
            continue;
        }
        used[size_t(pick)] = true;
        pairModels(child, models[size_t(pick)]->id);
    }
}

void SceneImpl::classify(Node* node)
{
    const aiNode* real = static_cast<const aiNode*>(node->m_chain.back());
    const FbxObject* model = node->m_modelId > 0 ? m_doc.object(node->m_modelId) : nullptr;
    if (model) {
        const std::string& s = model->subClass;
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
        node->m_kind = NodeKind::Mesh;
    }
    if (node->m_kind == NodeKind::Camera) {
        auto cam = std::make_unique<Camera>();
        cam->name = node->m_name;
        bool found = false;
        if (model)
            for (const FbxObject* attr : m_doc.sourceObjects(model->id, "NodeAttribute")) {
                cam->fieldOfViewY = FbxDocument::propertyReal(attr->element, "FieldOfView", cam->fieldOfViewY);
                const double w = FbxDocument::propertyReal(attr->element, "AspectWidth", 0);
                const double h = FbxDocument::propertyReal(attr->element, "AspectHeight", 0);
                if (w > 0 && h > 0)
                    cam->aspect = w / h;
                found = true;
                break;
            }
        for (unsigned i = 0; !found && i < m_ai->mNumCameras; ++i)
            if (node->m_name == m_ai->mCameras[i]->mName.C_Str()) {
                cam->fieldOfViewY = 2 * m_ai->mCameras[i]->mHorizontalFOV * 180.0 / M_PI;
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
        AnimStack s;
        s.name = o.name;
        s.localStart = FbxDocument::propertyInt(o.element, "LocalStart", 0);
        s.localStop = FbxDocument::propertyInt(o.element, "LocalStop", 0);
        for (const FbxTakeInfo& take : m_doc.takes())
            if (take.name == s.name) {
                s.hasTakeInfo = true;
                s.takeStart = take.localStart;
                s.takeStop = take.localStop;
                break;
            }
        m_stacks.push_back(std::move(s));
    }
    m_stackAnimation.assign(m_stacks.size(), -1);
    m_channels.resize(m_stacks.size());
    for (size_t i = 0; i < m_stacks.size(); ++i) {
        for (unsigned a = 0; a < m_ai->mNumAnimations; ++a) {
            std::string name = m_ai->mAnimations[a]->mName.C_Str();
            if (name.rfind("AnimStack::", 0) == 0)
                name = name.substr(11);
            if (name == m_stacks[i].name) {
                m_stackAnimation[i] = int(a);
                break;
            }
        }
        if (m_stackAnimation[i] < 0 && m_ai->mNumAnimations == m_stacks.size())
            m_stackAnimation[i] = int(i);
        if (m_stackAnimation[i] >= 0) {
            const aiAnimation* anim = m_ai->mAnimations[m_stackAnimation[i]];
            for (unsigned c = 0; c < anim->mNumChannels; ++c)
                m_channels[i][anim->mChannels[c]->mNodeName.C_Str()] = anim->mChannels[c];
        }
    }
}

void SceneImpl::readMaterials(Node* node)
{
    if (node->m_modelId <= 0)
        return;
    auto fileName = [](const FbxObject* tex) {
        const FbxElement* e = tex->element->child("FileName");
        if (!e || e->stringAt(0).empty())
            e = tex->element->child("RelativeFilename");
        std::string name = e ? e->stringAt(0) : std::string();
        if (name.empty())
            name = FbxDocument::propertyString(tex->element, "Path");
        return slashes(name);
    };
    for (const FbxObject* mat : m_doc.sourceObjects(node->m_modelId, "Material")) {
        Material m;
        m.name = mat->name;
        const std::vector<const FbxObject*> diffuse = m_doc.sourceObjectsOnProperty(mat->id, "DiffuseColor");
        for (const FbxObject* o : diffuse)
            if (o->className == "LayeredTexture")
                m.layered = true;
        for (const FbxObject* o : diffuse) {
            if (m.layered) {
                if (o->className != "LayeredTexture")
                    continue;
                for (const FbxObject* tex : m_doc.sourceObjects(o->id, "Texture"))
                    m.diffuseFiles.push_back(fileName(tex));
            } else if (o->className == "Texture") {
                m.diffuseFiles.push_back(fileName(o));
            }
        }
        node->m_materials.push_back(std::move(m));
    }
}

} // namespace mxfbx
