// What a 3D row's conversion needs besides its skin: the base and blend-shape position blocks,
// the in-between (segment) shapes and the node transform; and the expression rows of Avix
// animation items.
#include "pack/PackController.h"

#include "core/GLNode.h"
#include "core/Helpers.h"
#include "platform/os/KeptPool.h"
#include "core/Item.h"
#include "core/MathTypes.h"
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"
#include "import/ConvertBlendshape.h"
#include "import/FBXLoader.h"
#include "core/Log.h"

#include <algorithm>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

/// Expression weights per row: one row per frame of a head with the expected channels.
constexpr std::size_t kExpressionRow = 46;

/// A shape written into a block: its positions, minus reference when one is given.
struct BlockSource
{
    const ObjMesh *shape = nullptr;
    const std::vector<Vec3f> *reference = nullptr;
};

/// Adds one block of n positions: the sources in order, a later one replacing what an earlier one
/// wrote; a vertex a source lacks (or whose reference lacks it) keeps what the sources before it
/// wrote, (0, 0, 0) when none did. Where the last source covers every vertex, as it does for
/// meshes of the row's size, the block is that source read in place.
void addBlock(PositionBlocks &positions, std::size_t n, const std::vector<BlockSource> &sources)
{
    if (sources.empty()) {
        positions.add({});
        return;
    }
    const BlockSource &last = sources.back();
    if (last.shape->m_vertices.size() >= n && (!last.reference || last.reference->size() >= n)) {
        positions.add({last.shape->m_vertices.data(), last.reference ? last.reference->data() : nullptr});
        return;
    }
    Vec3f *target = positions.addWritten(n);
    for (const BlockSource &source : sources) {
        const std::vector<Vec3f> &p = source.shape->m_vertices;
        for (std::size_t j = 0; j < n && j < p.size(); ++j) {
            if (!source.reference)
                target[j] = p[j];
            else if (j < source.reference->size())
                target[j] = p[j] - (*source.reference)[j];
        }
    }
}

Vec3f nodeScale(const Item *item)
{
    if (!item || item->getType() != ItemType_3d)
        return Vec3f();
    const ObjMesh *mesh = static_cast<const Item_3d *>(item)->getMesh();
    return mesh && mesh->getNode() ? mesh->getNode()->getScale() : Vec3f();
}

std::string formatDouble(double value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

} // namespace

PositionBlocks PackController::blendShapePositions(const Item_3d &row, int blendShapeCount, bool absolute,
                                                  bool withSegments)
{
    const ObjMesh *mesh = row.getMesh();
    if (!mesh)
        return {};
    const std::vector<Vec3f> &base = mesh->m_vertices;
    const std::size_t n = base.size();
    const std::size_t shapes = row.m_blendShapes.size();
    const std::size_t count = blendShapeCount > 0 ? static_cast<std::size_t>(blendShapeCount) : 0;
    // The converter reads one block per entry of the blend-shape vector (segments included), so
    // there are always at least that many; blocks beyond what this pass fills stay zero.
    const std::size_t blocks = std::max(count, shapes);
    // What each block holds is gathered first and the blocks then written in order, each
    // position once: the array is large (a face's 50 shapes) and mostly fresh memory.
    std::vector<std::vector<BlockSource>> sources(blocks);
    for (std::size_t k = 0; k < count && k < shapes; ++k) {
        if (const ObjMesh *shape = row.m_blendShapes[k])
            sources[k].push_back({shape, absolute ? nullptr : &base});
    }

    if (withSegments) {
        // Each segment is stored as the step from the previous shape of its chain. The walk
        // stops at the end of the chain list and ignores entries outside the shape vector.
        const std::size_t chains = std::min(count, row.m_segmentChains.size());
        for (std::size_t i = 0; i < chains && i < shapes; ++i) {
            const ObjMesh *reference = row.m_blendShapes[i];
            for (const std::pair<int, int> &entry : row.m_segmentChains[i]) {
                const int g = entry.first;
                if (g < 0 || static_cast<std::size_t>(g) >= shapes)
                    continue;
                const ObjMesh *segment = row.m_blendShapes[static_cast<std::size_t>(g)];
                // A missing segment keeps its block at zero and the chain's reference as it is.
                if (!segment)
                    continue;
                sources[static_cast<std::size_t>(g)].push_back({segment, reference ? &reference->m_vertices : &base});
                reference = segment;
            }
        }
    }

    PositionBlocks positions(n);
    positions.add({base.data(), nullptr});
    for (const std::vector<BlockSource> &block : sources)
        addBlock(positions, n, block);
    return positions;
}

void PackController::setTransformVectors(Item_3d &row)
{
    const ObjMesh *mesh = row.getMesh();
    const GLNode *node = mesh ? mesh->getNode() : nullptr;
    const Mat4f g = node ? node->getGlobalMatrix() : Mat4f();
    row.m_transform.assign(g.m, g.m + 16);
    row.m_translate = {g.m[12], g.m[13], g.m[14]};
    row.m_rotate = {g.m[0], g.m[1], g.m[2], g.m[4], g.m[5], g.m[6], g.m[8], g.m[9], g.m[10]};
    Vec3f scale = nodeScale(&row);
    if (row.m_parent)
        scale = scale * nodeScale(row.m_parent);
    row.m_scale = {scale.x, scale.y, scale.z};
}

std::vector<std::vector<double>> PackController::expressionRows(const std::vector<double> &weights,
                                                                bool &complete)
{
    const std::size_t rows = weights.size() / kExpressionRow;
    complete = rows > 0 && weights.size() % kExpressionRow == 0;
    std::vector<std::vector<double>> result;
    result.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const auto first = weights.begin() + static_cast<std::ptrdiff_t>(r * kExpressionRow);
        result.emplace_back(first, first + static_cast<std::ptrdiff_t>(kExpressionRow));
    }
    return result;
}

std::string PackController::composeExpressions(const std::vector<std::vector<double>> &rows)
{
    std::string text = "{\n\"expressions\":[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        text += r ? ",\n[" : "\n[";
        for (std::size_t i = 0; i < rows[r].size(); ++i)
            text += (i ? ", " : "") + formatDouble(rows[r][i]);
        text += "]";
    }
    return text + "\n]}";
}

bool PackController::writeExpressions(const Item_anim &anim, const std::string &outFolder)
{
    mxTrace("head node: %s\n", anim.m_headNode.c_str());
    std::shared_ptr<FBXLoader> loader = ResourceManager::getInstance()->getLoader(anim.m_fbxName);
    if (!loader)
        return false;
    mxTrace("fbx node size:%d\n", static_cast<int>(loader->m_meshNodes.size()));
    std::vector<std::vector<double>> rows;
    for (FbxNodeRef node : loader->m_meshNodes) {
        if (!node)
            continue;
        mxTrace("have node:%s\n", node->name().c_str());
        if (node->name() != anim.m_headNode)
            continue;
        mxTrace("expression node!\n");
        std::vector<double> weights;
        loader->getBlendShapeWeights(node, weights);
        mxTrace("weights size:%d\n", static_cast<int>(weights.size()));
        bool complete = false;
        std::vector<std::vector<double>> more = expressionRows(weights, complete);
        if (!complete)
            mxTrace("blendshape error!!!\n");
        rows.insert(rows.end(), more.begin(), more.end());
    }
    if (rows.empty())
        return false;
    mxTrace("output expression\n");
    return writeTextFile(joinPath(outFolder, "expression.json"), composeExpressions(rows));
}
