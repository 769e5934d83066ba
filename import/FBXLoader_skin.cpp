// Bones: the bone map, the skeleton text, boneMap.json, skin weights and bind poses.
#include "import/FBXLoader.h"

#include "core/Helpers.h"
#include "core/SafeWrite.h"
#include "core/Log.h"
#include "platform/os/Reason.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

// Numbers the entries 0, 1, 2 in the map's key order, which for std::map is by name, so {b: 5, a:
// 9} becomes {a: 0, b: 1}. The earlier values are discarded.
void renumber(std::map<std::string, int>& boneMap)
{
    int i = 0;
    for (auto& entry : boneMap)
        entry.second = i++;
}

} // namespace

// Builds m_boneMap from the bones linked by the skin clusters of every mesh node, numbered by
// name. It then walks the node tree from the root with writeSkeletonNode to fill m_boneParents,
// m_bonePairs, m_rootBoneNode and m_skeletonText. The skin weight and bind pose methods below look
// bones up in m_boneMap.
void FBXLoader::buildBoneMap()
{
    m_boneMap.clear();
    if (!m_scene)
        return;
    for (FbxNodeRef node : m_scene->nodes()) {
        if (node->kind() != mxfbx::NodeKind::Mesh || !node->mesh())
            continue;
        if (!node->children().empty())
            std::fprintf(stderr, "Warning: Mesh node contains child node.\n");
        // A mesh without control points contributes no bones, even if it has clusters.
        if (node->mesh()->controlPoints.empty()) {
            std::fprintf(stderr, "Warning: Mesh has no vertex.\n");
            continue;
        }
        for (const mxfbx::Skin& skin : node->mesh()->skins)
            for (const mxfbx::SkinCluster& cluster : skin.clusters) {
                // Clusters without a link are skipped, and a bone linked by several clusters or
                // meshes enters the map once.
                if (!cluster.link || m_boneMap.count(cluster.link->name()))
                    continue;
                mxTrace("%s:%d\n", cluster.link->name().c_str(), int(m_boneMap.size()));
                // The value is a placeholder; renumber assigns the real numbers.
                m_boneMap[cluster.link->name()] = 0;
            }
    }
    renumber(m_boneMap);

    // First pass: in Avix animation projects it adds the skeleton nodes no cluster links to.
    m_boneParents.assign(m_boneMap.size(), 0);
    m_bonePairs.clear();
    m_rootBoneNode = nullptr;
    m_skeletonText = "{\n";
    // This walk may add bones, so its text and parents use numbers that renumber then changes.
    // They are cleared and built again below with the final numbers.
    writeSkeletonNode(m_scene->root(), nullptr);
    renumber(m_boneMap);

    m_skeletonText = "{\n";
    m_bonePairs.clear();
    m_boneParents.assign(m_boneMap.size(), 0);
    writeSkeletonNode(m_scene->root(), nullptr);
    // Every entry ends with a comma and a newline, so the last comma belongs to the final entry.
    // It becomes a newline and the newline after it the closing brace, leaving no trailing comma.
    // With no bones only the brace is appended.
    const size_t comma = m_skeletonText.rfind(',');
    if (comma == std::string::npos) {
        m_skeletonText += "}";
    } else {
        m_skeletonText[comma] = '\n';
        if (comma + 1 < m_skeletonText.size())
            m_skeletonText[comma + 1] = '}';
        else
            m_skeletonText += "}";
    }
}

// Depth-first walk. A skeleton node is a bone when m_boneMap has its name or, in Avix animation
// projects, when it is added here. Non-bone nodes pass nullptr to their children, so a bone whose
// direct parent is not a bone is written as a root.
void FBXLoader::writeSkeletonNode(FbxNodeRef node, FbxNodeRef parent)
{
    if (!node)
        return;
    bool bone = false;
    if (node->kind() == mxfbx::NodeKind::Skeleton) {
        if (m_boneMap.count(node->name())) {
            bone = true;
        } else if (isAvixAnimProject()) {
            // The new bone is numbered past the existing ones; renumber in buildBoneMap then
            // orders all bones by name.
            m_boneMap[node->name()] = int(m_boneMap.size());
            m_boneParents.resize(m_boneMap.size(), 0);
            bone = true;
        }
    }
    if (!bone) {
        for (FbxNodeRef child : node->children())
            writeSkeletonNode(child, nullptr);
        return;
    }
    const int i = m_boneMap[node->name()];
    if (size_t(i) >= m_boneParents.size())
        m_boneParents.resize(size_t(i) + 1, 0);
    // Writes the key "number_name", followed by the parent's key or null; each entry is closed
    // with a comma and a newline.
    m_skeletonText += "\"" + std::to_string(i) + "_" + node->name() + "\":";
    if (parent) {
        const int pi = m_boneMap[parent->name()];
        m_skeletonText += "\"" + std::to_string(pi) + "_" + parent->name() + "\"";
        m_boneParents[size_t(i)] = pi;
        // m_bonePairs receives the child's number, then the parent's: two ints per link.
        m_bonePairs.push_back(i);
        m_bonePairs.push_back(pi);
    } else {
        m_skeletonText += "null";
        m_boneParents[size_t(i)] = -1;
        // The first root bone met in the walk is kept.
        if (!m_rootBoneNode)
            m_rootBoneNode = node;
    }
    m_skeletonText += ",\n";
    for (FbxNodeRef child : node->children())
        writeSkeletonNode(child, node);
}

// Fills names so that names[i] is the bone numbered i; a number with no bone leaves an empty
// string. The call always returns true.
bool FBXLoader::getBoneNames(std::vector<std::string>& names) const
{
    names.clear();
    names.resize(m_boneMap.size());
    mxTrace("bone size is:%d\n", int(names.size()));
    for (const auto& entry : m_boneMap)
        if (entry.second >= 0 && size_t(entry.second) < names.size())
            names[size_t(entry.second)] = entry.first;
    return true;
}

bool FBXLoader::writeBoneMapJson(const std::string& dir) const
{
    std::string lines;
    // Composed by hand; names are escaped so that any bone name gives valid JSON.
    for (const auto& entry : m_boneMap)
        lines += "\"" + jsonEscape(entry.first) + "\":" + std::to_string(entry.second) + ",\n";
    // Drops the comma and newline after the last entry; an empty map gives an object with no
    // members.
    const size_t comma = lines.rfind(',');
    if (comma != std::string::npos)
        lines.resize(comma);
    const std::string path = dir + "/boneMap.json";
    std::string why;
    if (!mx::writeFileQuickly(path, "{\n" + lines + "\n}", &why)) {
        std::fprintf(stderr, "can not write %s: %s\n", path.c_str(), mx::plainText(why).c_str());
        return false;
    }
    return true;
}

// Builds each control point c's influences as (bone, weight) pairs in items[start[c]] to
// items[start[c+1] - 1], heaviest first. Bone numbers are positions in names when a list is given,
// else m_boneMap values. clusterCount counts every cluster of every skin, linked or not. Returns
// false for a mesh without control points or for a weighted bone missing from names.
bool FBXLoader::collectInfluences(FbxNodeRef node, const std::vector<std::string>* names, Influences& influences,
                                  int& clusterCount)
{
    if (!node->children().empty())
        std::fprintf(stderr, "Warning: Mesh node contains child node.\n");
    const mxfbx::Mesh& mesh = *node->mesh();
    const size_t k = mesh.controlPoints.size();
    if (k == 0) {
        std::fprintf(stderr, "Warning: Mesh has no vertex.\n");
        return false;
    }
    // Bone number of every cluster first. A bone missing from the caller's list fails only when it
    // actually weighs on a vertex: helper bones without weights are passed over.
    auto weighs = [k](const mxfbx::SkinCluster& cluster) {
        for (size_t i = 0; i < cluster.indices.size() && i < cluster.weights.size(); ++i)
            if (cluster.indices[i] >= 0 && size_t(cluster.indices[i]) < k && float(cluster.weights[i]) != 0.0f)
                return true;
        return false;
    };
    std::vector<const mxfbx::SkinCluster*> clusters;
    std::vector<int> boneOf;
    clusterCount = 0;
    for (const mxfbx::Skin& skin : mesh.skins) {
        clusterCount += int(skin.clusters.size());
        for (const mxfbx::SkinCluster& cluster : skin.clusters) {
            if (!cluster.link)
                continue;
            int bone = -1;
            if (names) {
                auto it = std::find(names->begin(), names->end(), cluster.link->name());
                if (it == names->end()) {
                    if (!weighs(cluster))
                        continue;
                    std::fprintf(stderr, "error bone: %s\n", cluster.link->name().c_str());
                    return false;
                }
                bone = int(it - names->begin());
            } else {
                auto it = m_boneMap.find(cluster.link->name());
                // Without a caller's list, clusters whose bone is not in m_boneMap are dropped
                // silently.
                if (it == m_boneMap.end())
                    continue;
                bone = it->second;
            }
            clusters.push_back(&cluster);
            boneOf.push_back(bone);
        }
    }
    // Both passes below go through this same filter, so the counts and the placed items agree.
    // Indices outside 0..k-1 and zero weights are skipped.
    auto counts = [&](auto&& visit) {
        for (size_t n = 0; n < clusters.size(); ++n) {
            const mxfbx::SkinCluster& cluster = *clusters[n];
            for (size_t i = 0; i < cluster.indices.size() && i < cluster.weights.size(); ++i) {
                const int c = cluster.indices[i];
                const float w = float(cluster.weights[i]);
                if (c < 0 || size_t(c) >= k || w == 0.0f)
                    continue;
                visit(size_t(c), boneOf[n], w);
            }
        }
    };
    // Two passes: count per control point, then place in cluster order.
    influences.start.assign(k + 1, 0);
    counts([&](size_t c, int, float) { ++influences.start[c + 1]; });
    size_t longest = 0;
    // Turns the counts into offsets. Example: k = 3 with counts 2, 0, 1 gives start 0, 2, 2, 3.
    for (size_t c = 0; c < k; ++c) {
        longest = std::max(longest, influences.start[c + 1]);
        influences.start[c + 1] += influences.start[c];
    }
    influences.items.assign(influences.start[k], {0, 0.0f});
    // One write cursor per control point, starting at its offset.
    std::vector<size_t> fill(influences.start.begin(), influences.start.end() - 1);
    counts([&](size_t c, int bone, float w) { influences.items[fill[c]++] = {bone, w}; });
    for (size_t c = 0; c < k; ++c) {
        // Heaviest first; equal weights keep cluster order (a stable insertion sort: lists are short).
        auto* l = influences.items.data() + influences.start[c];
        const size_t n = influences.start[c + 1] - influences.start[c];
        for (size_t i = 1; i < n; ++i) {
            const auto item = l[i];
            size_t j = i;
            for (; j > 0 && l[j - 1].second < item.second; --j)
                l[j] = l[j - 1];
            l[j] = item;
        }
    }
    mxTrace("max num of bone per vertex: %d\n", int(longest));
    return true;
}

void FBXLoader::fillWeightArrays(FbxNodeRef node, const Influences& influences, size_t boneCount,
                                 std::vector<float>& skel0, std::vector<float>& skel1,
                                 std::vector<float>& weight0, std::vector<float>& weight1) const
{
    const SplitVertexMap& map = *m_splitMaps.at(node);
    const size_t k = influences.start.size() - 1;
    const size_t n = std::max(size_t(std::max(map.vertexCount, 0)), k);
    for (auto* a : {&skel0, &skel1, &weight0, &weight1})
        a->assign(4 * n, 0.0f);
    for (size_t c = 0; c < k; ++c) {
        const auto* l = influences.items.data() + influences.start[c];
        const size_t count = influences.start[c + 1] - influences.start[c];
        const size_t used = std::min<size_t>(count, 8);
        float sum = 0;
        for (size_t j = 0; j < used; ++j)
            sum += l[j].second;
        // Eight or more influences: the heaviest eight, rescaled to sum 1; fewer stay as they are.
        const bool rescale = count >= 8 && sum != 0;
        for (size_t j = 0; j < used; ++j) {
            auto& s = j < 4 ? skel0 : skel1;
            auto& w = j < 4 ? weight0 : weight1;
            s[4 * c + j % 4] = float(l[j].first);
            // Example: eight influences of 0.1 each sum to 0.8 and become 0.125 each.
            w[4 * c + j % 4] = rescale ? l[j].second / sum : l[j].second;
        }
    }
    // Bone coordinates: the bone's texel centre in a row of boneCount texels; no bones, no division.
    if (boneCount > 0) {
        const float b = float(boneCount);
        for (size_t i = 0; i < 4 * k; ++i) {
            // Example: with 4 bones, bone 2 becomes (2 + 0.5) / 4 = 0.625, and empty slots become
            // 0.5 / 4.
            skel0[i] = (skel0[i] + 0.5f) / b;
            skel1[i] = (skel1[i] + 0.5f) / b;
        }
    }
    // This runs after the conversion, so the copies already hold texel coordinates. A vertex
    // without a valid control point keeps zeros.
    for (size_t v = k; v < n && v < map.controlPointOf.size(); ++v) {
        const int cp = map.controlPointOf[v];
        if (cp < 0 || size_t(cp) >= k)
            continue;
        const size_t c = size_t(cp);
        for (auto* a : {&skel0, &skel1, &weight0, &weight1})
            for (size_t j = 0; j < 4; ++j)
                (*a)[4 * v + j] = (*a)[4 * c + j];
    }
}

// Uses the m_boneMap numbers, and its size as the texel row length. On any failure the arrays are
// left untouched.
void FBXLoader::getSkinWeights(FbxNodeRef node, std::vector<float>& skel0, std::vector<float>& skel1,
                               std::vector<float>& weight0, std::vector<float>& weight1)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!node || !node->mesh())
        return;
    Influences lists;
    int clusters = 0;
    if (!collectInfluences(node, nullptr, lists, clusters))
        return;
    // The split map comes from an earlier extraction of this node; without one nothing is written.
    if (!m_splitMaps.count(node))
        return;
    fillWeightArrays(node, lists, m_boneMap.size(), skel0, skel1, weight0, weight1);
    mxTrace("TOTAL BONE: %d\n", clusters);
}

// Works like getSkinWeights, but bones are numbered by their position in names and the texel row
// has names.size() entries. It returns false instead of writing when it fails.
bool FBXLoader::getSkinWeightsForBones(FbxNodeRef node, const std::vector<std::string>& names,
                                       std::vector<float>& skel0, std::vector<float>& skel1,
                                       std::vector<float>& weight0, std::vector<float>& weight1)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!node || !node->mesh())
        return false;
    Influences lists;
    int clusters = 0;
    if (!collectInfluences(node, &names, lists, clusters))
        return false;
    if (!m_splitMaps.count(node))
        return false;
    fillWeightArrays(node, lists, names.size(), skel0, skel1, weight0, weight1);
    mxTrace("TOTAL BONE: %d\n", clusters);
    return true;
}

namespace {

void nameStreams(NamedArray& skel0, NamedArray& skel1, NamedArray& weight0, NamedArray& weight1)
{
    skel0.name = "SKEL0";
    skel1.name = "SKEL1";
    weight0.name = "WEIGHT0";
    weight1.name = "WEIGHT1";
    for (NamedArray* a : {&skel0, &skel1, &weight0, &weight1})
        a->components = 4;
}

} // namespace

// The stream names and widths are set even when no data is written.
void FBXLoader::getSkinWeights(FbxNodeRef node, NamedArray& skel0, NamedArray& skel1, NamedArray& weight0, NamedArray& weight1)
{
    nameStreams(skel0, skel1, weight0, weight1);
    getSkinWeights(node, skel0.data, skel1.data, weight0.data, weight1.data);
}

bool FBXLoader::getSkinWeightsForBones(FbxNodeRef node, const std::vector<std::string>& names, NamedArray& skel0,
                                       NamedArray& skel1, NamedArray& weight0, NamedArray& weight1)
{
    nameStreams(skel0, skel1, weight0, weight1);
    return getSkinWeightsForBones(node, names, skel0.data, skel1.data, weight0.data, weight1.data);
}

// In Avix projects, records is reset to one slot per name and each cluster's record lands at its
// index, a later cluster overwriting an earlier one. Otherwise records are appended after the
// caller's, sorted and deduplicated. Every empty slot is then filled with a default bind pose
// named from names.
void FBXLoader::getBindPoses(const std::vector<std::string>& names, std::vector<std::shared_ptr<BoneInfo>>& records)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const bool avix = isAvixProject();
    if (avix)
        records.assign(names.size(), nullptr);
    std::vector<std::shared_ptr<BoneInfo>> made;
    if (m_scene) {
        for (FbxNodeRef node : m_scene->nodes()) {
            if (node->kind() != mxfbx::NodeKind::Mesh || !node->mesh())
                continue;
            for (const mxfbx::Skin& skin : node->mesh()->skins)
                for (const mxfbx::SkinCluster& cluster : skin.clusters) {
                    if (!cluster.link)
                        continue;
                    auto bone = m_boneMap.find(cluster.link->name());
                    if (bone == m_boneMap.end())
                        continue;
                    auto r = makeBoneRecord(cluster, bone->second, m_boneMap);
                    if (avix) {
                        // A bone beyond the caller's list has no place in it.
                        if (size_t(r->index) < records.size())
                            records[size_t(r->index)] = r;
                    } else {
                        made.push_back(r);
                    }
                }
        }
    }
    if (!avix) {
        // The stable sort keeps scene order among records that compareBoneIndex finds equal, so
        // unique keeps the first one met of each run that equalBoneIndex joins.
        std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return compareBoneIndex(a, b); });
        made.erase(std::unique(made.begin(), made.end(), [](const auto& a, const auto& b) { return equalBoneIndex(a, b); }),
                   made.end());
        records.insert(records.end(), made.begin(), made.end());
    }
    // Any null record, including one the caller passed in, gets a default: index i, the name at i
    // if names has one, parent "-1", no translation, no rotation and unit scale.
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i])
            continue;
        auto r = std::make_shared<BoneInfo>();
        r->index = int(i);
        r->name = i < names.size() ? names[i] : std::string();
        r->parentIndex = "-1";
        r->bindTranslation = {0, 0, 0};
        r->bindRotation = {0, 0, 0, 1};  // the identity: a zero quaternion is no rotation
        r->bindScale = 1.0f;
        records[i] = r;
    }
}
