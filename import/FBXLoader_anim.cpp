// Animation takes sampled bone by bone, packed into the keys the SDK plays, and the camera track.
//
// Layouts filled by exportAnimation (all float32):
//   key matrices    12 per bone and frame, bone-major: r00 r01 r02 tx, r10 r11 r12 ty, r20 r21 r22 tz
//   key rotations    4 per bone and frame (x, y, z, w)
//   key scales       1 per bone and frame (length of the key's first axis)
//   local matrices  16 per bone and frame (translation in values 12-14)
//   bind matrices   16 per bone
#include "import/FBXLoader.h"

#include "core/MainDataHolder.h"
#include "core/Log.h"
#include "platform/os/Reason.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Never sample more frames than this; a broken time span must not run away.
const long kMaxFrames = 1000000;
// SDK ticks per millisecond, for the console lines.
const mxfbx::Time kTicksPerMs = 46186158;

// Frames start + k * frame for every k >= 0 with start + k * frame < stop + frame.
long animationFrameCount(mxfbx::Time start, mxfbx::Time stop, mxfbx::Time frame)
{
    // A frame of zero or negative duration gives no frames, which also keeps the division below
    // from dividing by zero.
    if (frame <= 0)
        return 0;
    // The samples run while start + k * frame < stop + frame, so stop itself is sampled when it
    // falls on a frame. With start equal to stop, limit equals frame and the count is 1; limit is
    // zero or below only when stop lies at least one frame before start.
    const mxfbx::Time limit = stop - start + frame;
    if (limit <= 0)
        return 0;
    // Ceiling division capped at kMaxFrames. Example: start 0, stop 10, frame 5 gives limit 15 and
    // (15 + 4) / 5 = 3 frames, at 0, 5 and 10.
    return std::min<long>(long((limit + frame - 1) / frame), kMaxFrames);
}

// Euclidean length of m.m[first], m.m[first + 1] and m.m[first + 2]. Values (3, 4, 0) give 5. With
// first 0 this is the key scale that exportAnimation stores and packAnimation divides by.
float axisLength(const mxfbx::Matrix4& m, int first)
{
    return float(std::sqrt(m.m[first] * m.m[first] + m.m[first + 1] * m.m[first + 1] + m.m[first + 2] * m.m[first + 2]));
}


// The record for a bone that no cluster gave one: identity bind transform, no parent, no cluster
// and no inverse bind matrix.
std::shared_ptr<BoneInfo> defaultBoneRecord(int index, const std::string& name)
{
    auto r = std::make_shared<BoneInfo>();
    r->index = index;
    r->name = name;
    r->parentIndex = "-1";
    r->bindTranslation = {0, 0, 0};
    r->bindRotation = {0, 0, 0, 1};  // the identity: a zero quaternion is no rotation
    r->bindScale = 1.0f;
    return r;
}

// Reads a decimal integer with strtol, so leading digits are enough: "-1" gives -1 and "3x" gives
// 3. An empty or non-numeric text gives false and leaves value untouched.
bool parseIndex(const std::string& text, int& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // end still at the start means strtol read no digit.
    if (end == text.c_str())
        return false;
    value = int(v);
    return true;
}

} // namespace

// Parent index comes from boneMap by the parent's name. Bind translation is values 12-14 of
// transformLink, rotation is its rotation part, scale is the length of values 0-2, and the inverse
// bind is its full inverse as 16 floats.
std::shared_ptr<BoneInfo> makeBoneRecord(const mxfbx::SkinCluster& cluster, int index,
                                         const std::map<std::string, int>& boneMap)
{
    auto r = std::make_shared<BoneInfo>();
    r->index = index;
    r->name = cluster.link->name();
    r->cluster = &cluster;
    r->parentIndex = "-1";
    // parentName is kept even when the parent is not a bone; parentIndex then stays "-1".
    if (const mxfbx::Node* parent = cluster.link->parent()) {
        r->parentName = parent->name();
        auto p = boneMap.find(parent->name());
        if (p != boneMap.end())
            r->parentIndex = std::to_string(p->second);
    }
    const mxfbx::Matrix4& m = cluster.transformLink;
    r->bindTranslation = {float(m.m[12]), float(m.m[13]), float(m.m[14])};
    const mxfbx::Quatd q = m.rotationPart();
    r->bindRotation = {float(q.x), float(q.y), float(q.z), float(q.w)};
    const mxfbx::Matrix4 inv = m.inverse();
    r->inverseBind.assign(16, 0.0f);
    for (int i = 0; i < 16; ++i)
        r->inverseBind[size_t(i)] = float(inv.m[i]);
    // Only the first axis gives the scale, the same value axisLength(m, 0) would return; the other
    // two axes are not looked at.
    r->bindScale = float(std::sqrt(m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2]));
    return r;
}

// ---------------------------------------------------------------------------------------------

void nodeGeometryMatrix(FbxNodeRef node, mxfbx::Matrix4& out)
{
    // A null node gives a default-constructed matrix.
    out = node ? node->geometricTransform() : mxfbx::Matrix4();
}

void evalNodeGlobalMatrix(const mxfbx::Scene& scene, FbxNodeRef node, mxfbx::Time t, mxfbx::Matrix4& out)
{
    out = scene.globalTransform(node, t);
}

// The associate is evaluated only for additive clusters; otherwise it stays default-constructed
// and clusterDeformFromGlobals does not read it.
void clusterDeformMatrix(const mxfbx::Scene& scene, const mxfbx::Matrix4& meshGlobal, FbxNodeRef meshNode,
                         const mxfbx::SkinCluster& cluster, mxfbx::Time t, mxfbx::Matrix4& out)
{
    mxfbx::Matrix4 link, associate;
    evalNodeGlobalMatrix(scene, cluster.link, t, link);
    if (cluster.additive && cluster.associate)
        evalNodeGlobalMatrix(scene, cluster.associate, t, associate);
    clusterDeformFromGlobals(meshGlobal, meshNode, cluster, link, associate, out);
}

void clusterDeformFromGlobals(const mxfbx::Matrix4& meshGlobal, FbxNodeRef meshNode, const mxfbx::SkinCluster& cluster,
                              const mxfbx::Matrix4& link, const mxfbx::Matrix4& associate, mxfbx::Matrix4& out)
{
    mxfbx::Matrix4 geometry;
    nodeGeometryMatrix(meshNode, geometry);
    // The mesh's bind matrix for this cluster combined with the mesh node's geometric transform;
    // both branches below start from it.
    const mxfbx::Matrix4 reference = cluster.transform * geometry;
    if (cluster.additive && cluster.associate) {
        // The link's motion relative to the associate model, applied in the mesh's bind space.
        mxfbx::Matrix4 associateGeometry, linkGeometry;
        nodeGeometryMatrix(cluster.associate, associateGeometry);
        nodeGeometryMatrix(cluster.link, linkGeometry);
        const mxfbx::Matrix4 associateBind = cluster.transformAssociate * associateGeometry;
        const mxfbx::Matrix4 linkBind = cluster.transformLink * linkGeometry;
        // Every factor but link and associate is fixed per cluster; only those two change with
        // time.
        out = reference.inverse() * associateBind * associate.inverse() * link * linkBind.inverse() * reference;
        return;
    }
    // The grouping (meshGlobal^-1 * link) * (transformLink^-1 * reference) is the one
    // exportAnimation reproduces with its cached bindPart. Regrouping here would make the two
    // paths round differently.
    out = (meshGlobal.inverse() * link) * (cluster.transformLink.inverse() * reference);
}

// Branches on the trace, then on the largest diagonal value, so that s stays well away from zero.
// Identity: tr = 3, s = 4, w = 1, x = y = z = 0. Half turn about x (diagonal 1, -1, -1): tr = -1,
// second branch, s = 4, x = 1, w = 0.
void rotationToQuaternion(const float r[9], float q[4])
{
    const float r00 = r[0], r01 = r[1], r02 = r[2];
    const float r10 = r[3], r11 = r[4], r12 = r[5];
    const float r20 = r[6], r21 = r[7], r22 = r[8];
    const float tr = r00 + r11 + r22;
    float x, y, z, w;
    if (tr > 0) {
        const float s = 2.0f * std::sqrt(tr + 1.0f);
        w = s / 4;
        x = (r21 - r12) / s;
        y = (r02 - r20) / s;
        z = (r10 - r01) / s;
    } else if (r00 > r11 && r00 > r22) {
        const float s = 2.0f * std::sqrt(1.0f + r00 - r11 - r22);
        w = (r21 - r12) / s;
        x = s / 4;
        y = (r01 + r10) / s;
        z = (r02 + r20) / s;
    } else if (r11 > r22) {
        const float s = 2.0f * std::sqrt(1.0f + r11 - r00 - r22);
        w = (r02 - r20) / s;
        x = (r01 + r10) / s;
        y = s / 4;
        z = (r12 + r21) / s;
    } else {
        const float s = 2.0f * std::sqrt(1.0f + r22 - r00 - r11);
        w = (r10 - r01) / s;
        x = (r02 + r20) / s;
        y = (r12 + r21) / s;
        z = s / 4;
    }
    q[0] = x;
    q[1] = y;
    q[2] = z;
    q[3] = w;
}

// The sign moves from bit 31 to bit 15. The exponent is rebased from the float bias of 127 to the
// half bias of 15, hence 127 - 15 = 112. Example: 1.0 has biased 127, so e = 15 and the result is
// 15 << 10 = 0x3C00.
std::uint16_t floatToHalf(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const int biased = int((bits >> 23) & 0xffu);
    std::uint32_t mantissa = bits & 0x7fffffu;
    int e = biased - 112;
    // Infinity and NaN. A NaN keeps its top ten mantissa bits, forced non-zero so it does not turn
    // into infinity.
    if (biased == 255) {
        if (mantissa == 0)
            return std::uint16_t(sign | 0x7c00u);
        std::uint32_t payload = mantissa >> 13;
        if (payload == 0)
            payload = 1;
        return std::uint16_t(sign | 0x7c00u | payload);
    }
    // Half subnormals. biased 102 is 2^-25: below it the result is +0 whatever the sign. The
    // implicit bit is restored, then shifted right by 1 - e.
    if (e <= 0) {
        if (biased < 102)
            return 0;
        mantissa = (mantissa | 0x800000u) >> (1 - e);
        // Round half away: bit 12 is the half ulp below bit 13. Example: 2^-25 shifts to 0x1000,
        // rounds to 0x3000, and encodes as 1, which is 2^-24. A carry to 0x400 lands on exponent
        // 1, which is the next value up.
        if (mantissa & 0x1000u)
            mantissa += 0x2000u;
        return std::uint16_t(sign | (mantissa >> 13));
    }
    // Rounding can overflow the 23-bit mantissa into bit 23; the exponent then goes up and the
    // mantissa becomes zero.
    if (mantissa & 0x1000u) {
        mantissa += 0x2000u;
        if (mantissa & 0x800000u) {
            mantissa = 0;
            ++e;
        }
    }
    // Example: 65520 gives e = 30 and mantissa 0x7FF000. Rounding carries, e becomes 31 and the
    // result is infinity.
    if (e > 30)
        return std::uint16_t(sign | 0x7c00u);
    return std::uint16_t(sign | (std::uint32_t(e) << 10) | (mantissa >> 13));
}

// A normal value is 1.m * 2^(exponent - 15), which equals (1024 + m) * 2^(exponent - 25). Example:
// 0x3C00 is 1024 * 2^-10 = 1. Subnormals are m * 2^-24.
float halfToFloat(std::uint16_t half)
{
    const float sign = (half & 0x8000u) ? -1.0f : 1.0f;
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    if (exponent == 0)
        return sign * std::ldexp(float(mantissa), -24);
    if (exponent == 31) {
        if (mantissa == 0)
            return sign * INFINITY;
        // A NaN keeps its sign and payload, moved back up to bit 13 of the float.
        std::uint32_t bits = (half & 0x8000u ? 0x80000000u : 0u) | 0x7f800000u | (std::uint32_t(mantissa) << 13);
        float nan;
        std::memcpy(&nan, &bits, sizeof nan);
        return nan;
    }
    return sign * std::ldexp(float(mantissa | 0x400), exponent - 25);
}

// Index i + 4j holds row i, column j, so values 0, 4 and 8 are the s row. Example: eye at the
// origin, target (0, 0, 1) and up (0, 1, 0) give s = (1, 0, 0), u = (0, 1, 0) and the identity
// view.
void makeLookAt(const Vec3f& eye, const Vec3f& target, const Vec3f& up, float out[16])
{
    const Vec3f f = (target - eye).normalized();
    const Vec3f s = up.cross(f).normalized();
    const Vec3f u = f.cross(s);
    out[0] = s.x;
    out[4] = s.y;
    out[8] = s.z;
    out[1] = u.x;
    out[5] = u.y;
    out[9] = u.z;
    out[2] = f.x;
    out[6] = f.y;
    out[10] = f.z;
    out[3] = out[7] = out[11] = 0.0f;
    out[12] = -s.dot(eye);
    out[13] = -u.dot(eye);
    out[14] = -f.dot(eye);
    out[15] = 1.0f;
}

// ---------------------------------------------------------------------------------------------

bool FBXLoader::exportAnimation(const std::string& take, int& frames, int& bones, const std::string& /*headNode*/,
                                const std::vector<std::string>& names, std::vector<float>& keyMatrices,
                                std::vector<float>& bindMatrices, int& root, std::vector<float>& keyRotations,
                                std::vector<float>& keyScales, std::vector<std::shared_ptr<BoneInfo>>& records,
                                std::vector<float>& localMatrices)
{
    // One export at a time per loader: the maps below and the scene's current stack are shared.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Each export starts afresh, so a later take on the same loader gets its own samples.
    m_keyMatrices.clear();
    // The export fills these from scratch; only what this run adds is read back below.
    m_keyMatricesByName.clear();
    m_bindMatrices.clear();
    m_keyRotations.clear();
    m_keyScales.clear();
    m_localMatrices.clear();

    // records is sized before the checks below, so an Avix export that returns false still leaves
    // names.size() null entries.
    const bool avix = isAvixProject();
    if (avix)
        records.assign(names.size(), nullptr);
    if (!m_scene) {
        appendError("Animation export: no scene loaded");
        return false;
    }
    // The frame times below are m_start + k * m_frameTime, so a zero or negative frame would give
    // no spread of samples.
    if (m_frameTime <= 0) {
        appendError("Animation export: the scene's frames have no duration");
        return false;
    }

    // "no animation" is the name getAnimStackNames offers for a file without takes. It samples
    // time 0 on whatever stack is current.
    if (take != "no animation") {
        const auto& stacks = m_scene->stacks();
        int stack = -1;
        // When two stacks share a name, the first one wins.
        for (size_t i = 0; i < stacks.size(); ++i)
            if (stacks[i].name == take) {
                stack = int(i);
                break;
            }
        if (stack < 0) {
            appendError("Animation export: no take named " + mx::carried::escaped(take));
            return false;
        }
        // From here on, transformsAt evaluates this stack; the lock keeps a second export from
        // switching it mid-run.
        m_scene->setCurrentStack(stack);
        const mxfbx::AnimStack& s = stacks[size_t(stack)];
        if (s.hasTakeInfo) {
            std::fprintf(stderr, "Load animation time info from TakeInfo\n");
            m_start = s.takeStart;
            m_stop = s.takeStop;
        } else {
            std::fprintf(stderr, "TakeInfo not found. Use DefaultTimeSpan\n");
            m_start = m_scene->timelineStart();
            m_stop = m_scene->timelineStop();
        }
    } else {
        m_start = 0;
        m_stop = 0;
    }
    // Ticks are shown as whole milliseconds, with integer division truncating.
    std::fprintf(stderr, "StartTime:%lld\nStopTime: %lld\nDuration per frame: %lld\n",
                 static_cast<long long>(m_start / kTicksPerMs), static_cast<long long>(m_stop / kTicksPerMs),
                 static_cast<long long>(m_frameTime / kTicksPerMs));

    // Example: "no animation" has start = stop = 0, so limit equals one frame and g is 1. That is
    // an ordinary single frame, not the single case.
    int g = int(animationFrameCount(m_start, m_stop, m_frameTime));
    std::fprintf(stderr, "Number of frame: %d\n", g);
    // A span shorter than one frame: a single sample at time 0, its rotation as found and no local matrix.
    const bool single = g == 0;
    // In the single case the one sample sits at time 0 rather than m_start, its rotation is not
    // inverted, and no local matrices are kept.
    if (single) {
        mxTrace("load no frame\n");
        g = 1;
    }
    const size_t gn = size_t(g);

    // The clusters to sample, in mesh and cluster order; the first cluster linked to a bone gives
    // that bone's keys, later ones linked to the same bone are passed over.
    struct Job
    {
        FbxNodeRef mesh;
        const mxfbx::SkinCluster* cluster;
        int bone;
    };
    std::vector<Job> jobs;
    // One flag per bone index. Indices outside the map's size never get a job (see the check at
    // 823).
    std::vector<char> taken(m_boneMap.size(), 0);
    for (FbxNodeRef node : m_scene->nodes()) {
        if (node->kind() != mxfbx::NodeKind::Mesh || !node->mesh())
            continue;
        mxTrace("mesh: %s\n", node->name().c_str());
        if (!node->children().empty())
            mxTrace("Warning: Mesh node contains child node.\n");
        const mxfbx::Mesh& mesh = *node->mesh();
        // A mesh skipped here adds no job and no error, so a file with no skinned mesh exports
        // zero bones and returns true.
        if (mesh.controlPoints.empty()) {
            mxTrace("Warning: Mesh has no vertex.\n");
            continue;
        }
        if (std::any_of(mesh.vertexCaches.begin(), mesh.vertexCaches.end(),
                        [](const mxfbx::VertexCache& c) { return c.active; })) {
            mxTrace("Vertex cache is not supported.\n");
            continue;
        }
        if (mesh.skins.empty()) {
            mxTrace("Mesh is not skinning.\n");
            continue;
        }
        mxTrace("deformer count:%d\n", int(mesh.skins.size()));
        for (const mxfbx::Skin& skin : mesh.skins)
            for (const mxfbx::SkinCluster& cluster : skin.clusters) {
                if (!cluster.link)
                    continue;
                const std::string& name = cluster.link->name();
                auto bone = m_boneMap.find(name);
                if (name == "Root_M")
                    mxTrace("ROOT!!!!\n");
                // An unknown link ends the whole export with false; records may already hold
                // entries from earlier clusters.
                if (bone == m_boneMap.end()) {
                    appendError("Unknown bone: " + mx::carried::escaped(name));
                    return false;
                }
                const int i = bone->second;
                const mxfbx::Matrix4& b = cluster.transformLink;
                // The bind matrix of a bone comes from the first cluster linked to it; later ones
                // leave it as it is.
                std::vector<float>& bind = m_bindMatrices[i];
                if (bind.empty())
                    for (double v : b.m)
                        bind.push_back(float(v));
                // A record is made for every cluster, repeats included. Avix overwrites the bone's
                // slot, so its last cluster wins; other projects append and are deduplicated after
                // the loop.
                auto record = makeBoneRecord(cluster, i, m_boneMap);
                if (avix) {
                    if (i >= 0 && size_t(i) < records.size())
                        records[size_t(i)] = record;
                } else {
                    records.push_back(record);
                }
                // The lengths of values 0-2, 4-6 and 8-10 of the bind matrix, shown for checking.
                mxTrace("scale xyz:%f,%f,%f\n", axisLength(b, 0), axisLength(b, 4), axisLength(b, 8));
                if (i >= 0 && size_t(i) < taken.size() && !taken[size_t(i)]) {
                    taken[size_t(i)] = 1;
                    jobs.push_back(Job{node, &cluster, i});
                }
            }
    }

    // Frame by frame: every node's global matrix once (parents first), then each bone's key.
    for (const Job& job : jobs) {
        // Only bones with a job get entries, so m_keyMatrices.size() is the count of sampled
        // bones.
        m_keyMatrices[job.bone].resize(12 * gn);
        m_keyRotations[job.bone].resize(4 * gn);
        m_keyScales[job.bone].resize(gn);
        if (!single)
            m_localMatrices[job.bone].resize(16 * gn);
    }
    // What does not change from frame to frame is made once: per cluster the bind part of its
    // deform matrix, per frame and mesh the inverse of the mesh's global matrix (the products are
    // those of clusterDeformFromGlobals, in its order).
    struct JobConstants
    {
        mxfbx::Matrix4 geometry;
        mxfbx::Matrix4 bindPart;   // transformLink^-1 * transform * geometry
    };
    std::vector<JobConstants> constants(jobs.size());
    for (size_t j = 0; j < jobs.size(); ++j) {
        // geometry is that of the job's mesh node, so all jobs of one mesh share it.
        nodeGeometryMatrix(jobs[j].mesh, constants[j].geometry);
        const mxfbx::Matrix4 reference = jobs[j].cluster->transform * constants[j].geometry;
        constants[j].bindPart = jobs[j].cluster->transformLink.inverse() * reference;
    }
    std::vector<mxfbx::Matrix4> locals, globals;
    for (size_t k = 0; k < gn; ++k) {
        const mxfbx::Time t = single ? 0 : m_start + mxfbx::Time(k) * m_frameTime;
        // locals and globals are indexed by Node::index(), which is how the mesh, link and
        // associate matrices are found below.
        m_scene->transformsAt(t, locals, globals);
        FbxNodeRef invertedMesh = nullptr;
        mxfbx::Matrix4 meshGlobal, meshGlobalInverse;
        for (size_t j = 0; j < jobs.size(); ++j) {
            const Job& job = jobs[j];
            const mxfbx::SkinCluster& cluster = *job.cluster;
            // Jobs were pushed mesh by mesh, so the jobs of one mesh are consecutive and its
            // inverse is computed once per frame per mesh.
            if (job.mesh != invertedMesh) {
                meshGlobal = globals[size_t(job.mesh->index())] * constants[j].geometry;
                meshGlobalInverse = meshGlobal.inverse();
                invertedMesh = job.mesh;
            }
            const mxfbx::Matrix4& link = globals[size_t(cluster.link->index())];
            mxfbx::Matrix4 q;
            // Additive clusters take the full path, since their bind part is not cached.
            if (cluster.additive && cluster.associate)
                clusterDeformFromGlobals(meshGlobal, job.mesh, cluster, link, globals[size_t(cluster.associate->index())], q);
            else
                q = (meshGlobalInverse * link) * constants[j].bindPart;
            // Outside the single case the stored rotation is the inverse. For a unit quaternion,
            // n2 is 1 and the inverse is the conjugate: (0, 0, 0.6, 0.8) becomes (0, 0, -0.6,
            // 0.8).
            mxfbx::Quatd r = q.rotationPart();
            if (!single) {
                // The inverse: the conjugate over the squared norm.
                const double n2 = r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w;
                if (n2 > 0)
                    r = mxfbx::Quatd{-r.x / n2, -r.y / n2, -r.z / n2, r.w / n2};
            }
            // Three rows of four per key, the layout the file's header gives for key matrices.
            float* rows = m_keyMatrices[job.bone].data() + 12 * k;
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 4; ++col)
                    rows[row * 4 + col] = float(q.at(row, col));
            m_keyScales[job.bone][k] = axisLength(q, 0);
            float* rotation = m_keyRotations[job.bone].data() + 4 * k;
            rotation[0] = float(r.x);
            rotation[1] = float(r.y);
            rotation[2] = float(r.z);
            rotation[3] = float(r.w);
            if (!single) {
                const mxfbx::Matrix4& local = locals[size_t(cluster.link->index())];
                float* values = m_localMatrices[job.bone].data() + 16 * k;
                for (int v = 0; v < 16; ++v)
                    values[v] = float(local.m[v]);
            }
        }
    }
    // The by-name copy is what the Avix branch looks names up in.
    for (const Job& job : jobs)
        m_keyMatricesByName[job.cluster->link->name()] = m_keyMatrices[job.bone];

    mxTrace("Slice Size: %d\n", g);
    frames = g;
    // bones counts the sampled bones, not the bone map.
    bones = int(m_keyMatrices.size());

    // A missing key appends nothing, so the output has no gap for it.
    auto append = [](std::vector<float>& out, const std::map<int, std::vector<float>>& map, int key) {
        auto it = map.find(key);
        if (it != map.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
    };
    // Avix output follows names: one block of g keys per name. A name without samples gets
    // identity keys and scale 1. Example: names A and B with only A sampled and g = 2 gives 24
    // floats from A, then 24 identity floats.
    if (avix) {
        static const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        for (const std::string& name : names) {
            auto sampled = m_keyMatricesByName.find(name);
            if (sampled != m_keyMatricesByName.end()) {
                mxTrace("export bone: %s\n", name.c_str());
                keyMatrices.insert(keyMatrices.end(), sampled->second.begin(), sampled->second.end());
                auto bone = m_boneMap.find(name);
                if (bone != m_boneMap.end())
                    append(keyScales, m_keyScales, bone->second);
            } else {
                for (size_t k = 0; k < gn; ++k) {
                    keyMatrices.insert(keyMatrices.end(), identity, identity + 12);
                    keyScales.push_back(1.0f);
                }
            }
        }
        for (int i = 0; i < bones; ++i) {
            append(bindMatrices, m_bindMatrices, i);
            append(keyRotations, m_keyRotations, i);
        }
    } else {
        for (int i = 0; i < bones; ++i) {
            append(keyMatrices, m_keyMatrices, i);
            append(keyScales, m_keyScales, i);
            append(localMatrices, m_localMatrices, i);
            append(bindMatrices, m_bindMatrices, i);
            append(keyRotations, m_keyRotations, i);
        }
    }

    // root is left as the caller passed it when there is no root bone or it has no index.
    if (!m_boneMap.empty() && m_rootBoneNode) {
        auto r = m_boneMap.find(m_rootBoneNode->name());
        if (r != m_boneMap.end())
            root = r->second;
    }

    // Avix: bones matches the count of blocks in keyMatrices, one per name.
    if (avix) {
        bones = int(names.size());
    } else {
        // stable_sort keeps cluster order among equal indices, and unique keeps the first of each
        // run, so the first cluster's record of a bone survives.
        std::stable_sort(records.begin(), records.end(),
                         [](const auto& a, const auto& b) { return compareBoneIndex(a, b); });
        records.erase(std::unique(records.begin(), records.end(),
                                  [](const auto& a, const auto& b) { return equalBoneIndex(a, b); }),
                      records.end());
    }
    // Null slots are Avix bones no cluster linked; they get defaults named from names at the same
    // position.
    for (size_t i = 0; i < records.size(); ++i)
        if (!records[i])
            records[i] = defaultBoneRecord(int(i), i < names.size() ? names[i] : std::string());
    // Each record lists as children every record whose parentIndex parses to its index; records
    // whose parent is "-1" are listed under no one.
    for (const auto& r : records)
        for (const auto& c : records) {
            int parent = 0;
            if (parseIndex(c->parentIndex, parent) && parent == r->index)
                r->children.push_back(std::to_string(c->index));
        }
    return true;
}

void FBXLoader::packAnimation(const std::vector<float>& keyMatrices, const std::vector<float>& /*keyRotations*/,
                              const std::vector<float>& keyScales, int bones, int frames,
                              std::vector<std::uint16_t>& halfKeys, std::vector<float>& floatKeys) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Keys are taken while both a 3x4 matrix and a scale remain; any surplus in either input is
    // ignored.
    const size_t keys = std::min(keyMatrices.size() / 12, keyScales.size());
    std::vector<std::uint16_t> halves;
    std::vector<float> values;
    halves.reserve(8 * keys);
    values.reserve(8 * keys);
    for (size_t k = 0; k < keys; ++k) {
        const float* m = keyMatrices.data() + 12 * k;
        float s = keyScales[k];
        // A scale this small would blow up the division below; the key then uses and stores 1.
        if (s <= 0.001f) {
            mxTrace("scale should be positive!!!\n");
            s = 1.0f;
        }
        // The 3x3 part is values 0-2, 4-6 and 8-10; values 3, 7 and 11 are the translation.
        const float r[9] = {m[0] / s, m[1] / s, m[2] / s, m[4] / s, m[5] / s, m[6] / s, m[8] / s, m[9] / s, m[10] / s};
        float q[4];
        rotationToQuaternion(r, q);
        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        // A zero-length quaternion is left as zeros.
        if (length > 0)
            for (float& v : q)
                v /= length;
        // Example: an identity rotation with translation (1, 2, 3) and scale 1 gives {0, 0, 0, 1,
        // 1, 2, 3, 1}.
        const float key[8] = {q[0], q[1], q[2], q[3], m[3], m[7], m[11], s};
        for (float v : key) {
            halves.push_back(floatToHalf(v));
            values.push_back(v);
        }
    }

    // m_bonePairs is read as a flat list of child index, parent index.
    const size_t pairs = m_bonePairs.size() / 2;
    const size_t b = bones > 0 ? size_t(bones) : 0;
    const size_t f = frames > 0 ? size_t(frames) : 0;
    std::fprintf(stderr, "========== Pack Animation: %d, %d==============\n\n", int(b), int(f));

    // A child's quaternion joins its parent's hemisphere, frame by frame, parents first. Positions
    // come from the caller's bone and frame counts (the pair list alone miscounts with several roots).
    for (size_t i = 0; i < f; ++i)
        for (size_t p = 0; p < pairs; ++p) {
            const int child = m_bonePairs[2 * p];
            const int parent = m_bonePairs[2 * p + 1];
            // Pairs naming a bone outside the caller's bone count are passed over.
            if (child < 0 || parent < 0 || size_t(child) >= b || size_t(parent) >= b)
                continue;
            // Samples are still bone-major here: bone x, frame i sits at 8 * (i + f * x). Example:
            // f = 10, child 2, frame 3 gives 184.
            const size_t a = 8 * (i + f * size_t(child));
            const size_t c = 8 * (i + f * size_t(parent));
            if (a + 3 >= halves.size() || c + 3 >= halves.size())
                continue;
            // The dot product of the decoded halves. When it is negative, the child's four sign
            // bits flip: q and -q are the same rotation. floatKeys keep the unflipped signs.
            float d = 0.0f;
            for (size_t j = 0; j < 4; ++j)
                d += halfToFloat(halves[c + j]) * halfToFloat(halves[a + j]);
            if (d < 0)
                for (size_t j = 0; j < 4; ++j)
                    halves[a + j] ^= 0x8000u;
        }

    // Bone-major samples to frame-major keys.
    halfKeys.assign(8 * b * f, 0);
    floatKeys.assign(8 * b * f, 0.0f);
    for (size_t bone = 0; bone < b; ++bone)
        for (size_t frame = 0; frame < f; ++frame) {
            const size_t from = 8 * (bone * f + frame);
            const size_t to = 8 * (frame * b + bone);
            // Keys with no sample stay zero.
            if (from + 8 > halves.size())
                continue;
            std::copy(halves.begin() + long(from), halves.begin() + long(from + 8), halfKeys.begin() + long(to));
            std::copy(values.begin() + long(from), values.begin() + long(from + 8), floatKeys.begin() + long(to));
        }
}

void FBXLoader::exportCamera(std::vector<float>& matrices, float& fov, float& fps)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_scene) {
        mxTrace("no fbx loaded!\n");
        return;
    }
    // matrices is cleared only once a scene exists; fov and fps are untouched when there is none.
    matrices.clear();
    const auto& stacks = m_scene->stacks();
    const mxfbx::AnimStack* stack = stacks.empty() ? nullptr : &stacks.front();
    const mxfbx::Time frame = m_scene->frameDuration();
    // Frames per second is the inverse of one frame's length in seconds.
    fps = frame > 0 ? float(1.0 / mxfbx::toSeconds(frame)) : 0.0f;
    mxfbx::Time start = m_scene->timelineStart();
    mxfbx::Time stop = m_scene->timelineStop();
    if (stack && stack->hasTakeInfo) {
        start = stack->takeStart;
        stop = stack->takeStop;
    } else {
        mxTrace("no take info!\n");
    }
    // Without a stack, fps is set but matrices stays empty and fov is untouched.
    if (!stack) {
        mxTrace("no anim stack!\n");
        return;
    }
    if (frame <= 0)
        return;
    // The track follows the first take whatever an earlier export made current.
    m_scene->setCurrentStack(0);
    FbxNodeRef camera = nullptr;
    // The first camera node in scene order is the one tracked.
    for (FbxNodeRef node : m_scene->nodes())
        if (node->kind() == mxfbx::NodeKind::Camera) {
            camera = node;
            break;
        }
    if (!camera)
        return;
    long count = 0;
    // Times run from start in steps of frame while strictly below stop, so stop itself is not
    // sampled. Example: start 0, stop 10, frame 5 gives samples at 0 and 5.
    for (mxfbx::Time t = start; t < stop && count < kMaxFrames; t += frame, ++count) {
        mxfbx::Matrix4 global;
        evalNodeGlobalMatrix(*m_scene, camera, t, global);
        float m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = float(global.m[i]);
        // Every z is negated. The eye is the translation (values 12-14), the target is one step
        // along values 0-2, and d is values 8-10.
        const Vec3f eye(m[12], m[13], -m[14]);
        const Vec3f target = eye + Vec3f(m[0], m[1], -m[2]);
        const Vec3f d(m[8], m[9], -m[10]);
        // By the vector triple product, d × (Y × d) is world Y minus its component along d, scaled
        // by |d|², which makes it perpendicular to d.
        const Vec3f up = d.cross(Vec3f(0.0f, 1.0f, 0.0f).cross(d));
        float view[16];
        makeLookAt(eye, target, up, view);
        matrices.insert(matrices.end(), view, view + 16);
    }
    // fov is written only when the node carries camera data; otherwise the caller's value stays.
    if (camera->camera()) {
        // Phones read the camera bundle's angle as the file's FieldOfView, stored as it stands.
        fov = float(camera->camera()->fieldOfView);
        mxTrace("camera fov: %f\n", fov);
    }
}
