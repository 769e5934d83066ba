// Blend-shape weights per frame and vertex-cache meshes, sampled over the first take.
#include "import/FBXLoader.h"

#include "core/ObjMesh.h"
#include "platform/os/Reason.h"

#include <algorithm>
#include <cstdio>

namespace {

// Never sample more frames than this; a broken time span must not run away.
const long kMaxFrames = 1000000;

// Counts the frames start + k * frame that fall before stop + frame, so stop itself is sampled and
// a partial last step adds one more frame. Example: start 0, stop 10, frame 4 gives span 10, 10 /
// 4 = 2, plus 1, plus 1 for the remainder 2: four frames at 0, 4, 8 and 12. With stop 8 the
// remainder is 0 and there are three frames.
long frameCount(mxfbx::Time start, mxfbx::Time stop, mxfbx::Time frame)
{
    // Frames start + k * frame for every k with start + k * frame < stop + frame.
    if (frame <= 0)
        return 0;
    // A reversed span still yields the single frame at start when start lies less than one frame
    // past stop, as the general rule would.
    if (stop < start)
        return start - stop < frame ? 1 : 0;
    const mxfbx::Time span = stop - start;
    const long n = long(span / frame) + 1 + (span % frame != 0 ? 1 : 0);
    // The clamp also keeps the int conversion in setUpFirstTake in range.
    return std::min(n, kMaxFrames);
}

} // namespace

// Makes the stack named like the first take current and sets m_start, m_stop and frames from it.
// It returns that stack's index, or -1 with frames 0. Callers then sample at m_start + k *
// m_frameTime for k below frames.
int FBXLoader::setUpFirstTake(int& frames)
{
    frames = 0;
    if (!m_scene || m_takeNames.empty())
        return -1;
    const std::string& take = m_takeNames.front();
    int stack = -1;
    const auto& stacks = m_scene->stacks();
    // The first stack with the take's name is used; later ones with the same name are ignored.
    for (size_t i = 0; i < stacks.size(); ++i)
        if (stacks[i].name == take) {
            stack = int(i);
            break;
        }
    if (stack < 0)
        return -1;
    m_scene->setCurrentStack(stack);
    // The take's own span is preferred; without it the scene timeline bounds the frames.
    if (stacks[size_t(stack)].hasTakeInfo) {
        m_start = stacks[size_t(stack)].takeStart;
        m_stop = stacks[size_t(stack)].takeStop;
    } else {
        m_start = m_scene->timelineStart();
        m_stop = m_scene->timelineStop();
    }
    frames = int(frameCount(m_start, m_stop, m_frameTime));
    std::fprintf(stderr, "Num of frames: %d\n", frames);
    return stack;
}

// Appends the weight of every animated channel at time t, mapped through the channel's target full
// weights into 0..1. Example: with targets at 50 and 100, a curve value of 75 gives (75 - 50) /
// (100 - 50) = 0.5 and a value of 25 gives 25 / 50 = 0.5. A value matching no range, such as 150,
// is only clamped, here to 1.
void shapeChannelWeights(const mxfbx::Mesh& mesh, mxfbx::Time t, int stack, std::vector<double>& weights)
{
    for (const mxfbx::BlendShape& shape : mesh.blendShapes)
        for (const mxfbx::BlendShapeChannel& channel : shape.channels) {
            // Only animated channels give values: a channel without a curve on the layer adds
            // nothing, so a frame holds one value per animated channel.
            const mxfbx::Curve* curve = channel.curve(stack);
            if (!curve)
                continue;
            double w = curve->evaluate(t);
            const size_t n = channel.targets.size();
            for (size_t k = 0; k < n; ++k) {
                const double f0 = channel.targets[k].fullWeight;
                if (k == 0 && 0 < w && w <= f0) {
                    // A zero first full weight leaves the value as read; the clamp below still
                    // bounds it.
                    w = f0 != 0 ? w / f0 : w;
                    break;
                }
                if (k + 1 < n) {
                    const double f1 = channel.targets[k + 1].fullWeight;
                    if (f0 < w && w < f1) {
                        w = (w - f0) / (f1 - f0);
                        break;
                    }
                }
            }
            weights.push_back(std::clamp(w, 0.0, 1.0));
        }
}

// Overwrites x, y and z of each four-wide entry of positions with the first vertex cache's values
// at t, and leaves w alone. On any failed check or read, positions stay as they were, so the
// caller keeps the previous frame's shape.
void readCacheFrame(const mxfbx::Mesh& mesh, mxfbx::Time t, std::vector<double>& positions)
{
    if (mesh.vertexCaches.empty())
        return;
    const mxfbx::VertexCache& cache = mesh.vertexCaches.front();
    const int channel = cache.channelIndex(cache.channel);
    if (cache.type != 0 || channel < 0)
        return;
    // positions holds four doubles per control point, so k is the control point count.
    const size_t k = positions.size() / 4;
    // A cache stored per polygon vertex rather than per control point is not applied.
    if (size_t(cache.channelLength(channel)) != 3 * k)
        return;
    std::vector<float> buffer;
    if (!cache.read(channel, t, buffer) || buffer.size() < 3 * k)
        return;
    for (size_t i = 0; i < k; ++i) {
        positions[4 * i] = buffer[3 * i];
        positions[4 * i + 1] = buffer[3 * i + 1];
        positions[4 * i + 2] = buffer[3 * i + 2];
    }
}

// Appends frames times channel-count weights, frame after frame, to the caller's vector without
// clearing it. m_mutex is held throughout, since setUpFirstTake changes the scene's current stack,
// m_start and m_stop.
void FBXLoader::getBlendShapeWeights(FbxNodeRef node, std::vector<double>& weights)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int frames = 0;
    const int stack = setUpFirstTake(frames);
    if (stack < 0 || !node || !node->mesh())
        return;
    if (!node->children().empty())
        std::fprintf(stderr, "Warning: Mesh node contains child node.\n");
    for (int k = 0; k < frames; ++k) {
        shapeChannelWeights(*node->mesh(), m_start + mxfbx::Time(k) * m_frameTime, stack, weights);
        // When there is no animated channel and the vector was empty on entry, the first frame
        // adds nothing and the remaining frames are skipped.
        if (weights.empty())
            break;
    }
    std::fprintf(stderr, "Weights size: %d\n", int(weights.size()));
}

// Appends one ObjMesh made with new per frame of the first take; the caller receives each pointer.
// All meshes share faces, normals, texture coordinates and materials; only positions change, read
// from the vertex cache frame by frame.
void FBXLoader::getVertexCacheMeshes(FbxNodeRef node, std::vector<ObjMesh*>& meshes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int frames = 0;
    const int stack = setUpFirstTake(frames);
    if (stack < 0 || !node || !node->mesh())
        return;
    const mxfbx::Mesh& mesh = *node->mesh();
    if (mesh.vertexCaches.empty() || !mesh.vertexCaches.front().active) {
        std::fprintf(stderr, "This mesh has no vertex cache!\n");
        return;
    }
    // A cache that cannot be read (missing, another format, broken) gives no frames rather than
    // copies of the still mesh.
    const mxfbx::VertexCache& cache = mesh.vertexCaches.front();
    // Reading requires a loaded cache of type 0 whose channel holds three values per control
    // point, the layout readCacheFrame copies back.
    if (!cache.loaded || cache.type != 0 || size_t(cache.channelLength(cache.channelIndex(cache.channel))) != 3 * mesh.controlPoints.size()) {
        const std::string why = !cache.error.empty() ? cache.error : std::string("the cache does not hold one position per control point");
        std::fprintf(stderr, "This mesh has no vertex cache! (%s)\n", mx::plainText(why).c_str());
        appendError("Vertex cache of " + mx::carried::escaped(node->name()) + ": " + why);
        return;
    }
    const size_t k = mesh.controlPoints.size();
    const int t = mesh.triangleCount();
    // Normals and texture coordinates are kept per control point, so a face corner indexes all
    // three arrays with the same number.
    std::vector<Vec3f> normals(k);
    std::vector<Vec2f> uvs(k);
    std::fprintf(stderr, "%s\n", mesh.uvSetNames.empty() ? "" : mesh.uvSetNames.front().c_str());
    std::vector<int> indexList;
    for (int tri = 0; tri < t; ++tri)
        for (int c = 0; c < 3; ++c) {
            const size_t j = size_t(3 * tri + c);
            const int p = mesh.cornerControlPoint[j];
            if (p < 0 || size_t(p) >= k)
                continue;
            indexList.push_back(p);
            // The last corner met wins.
            const mxfbx::Vec3d& n = mesh.cornerNormal[j];
            normals[size_t(p)] = Vec3f(float(n.x), float(n.y), float(n.z));
            uvs[size_t(p)] = Vec2f(float(mesh.cornerUV[j].x), float(mesh.cornerUV[j].y));
        }
    // Starts from the still mesh in the four-wide layout readCacheFrame expects. A frame whose
    // read fails keeps the last shape held here.
    std::vector<double> positions(4 * k);
    for (size_t i = 0; i < k; ++i) {
        positions[4 * i] = mesh.controlPoints[i].x;
        positions[4 * i + 1] = mesh.controlPoints[i].y;
        positions[4 * i + 2] = mesh.controlPoints[i].z;
        positions[4 * i + 3] = 1.0;
    }
    std::vector<ObjMaterial> materials;
    nodeMaterials(node, materials);
    std::vector<int> faceMaterial;
    for (int tri = 0; tri < t; ++tri)
        faceMaterial.push_back(triangleMaterialIndex(mesh, size_t(tri), materials.size()));
    for (int f = 0; f < frames; ++f) {
        readCacheFrame(mesh, m_start + mxfbx::Time(f) * m_frameTime, positions);
        auto* m = new ObjMesh();
        m->clear();
        m->setName(node->name());
        m->m_materials = materials;
        for (size_t i = 0; i < k; ++i) {
            m->m_vertices.push_back(Vec3f(float(positions[4 * i]), float(positions[4 * i + 1]), float(positions[4 * i + 2])));
            m->m_normals.push_back(normals[i]);
            m->m_texcoords.push_back(uvs[i]);
        }
        // Faces come from consecutive triples of indexList, with vertex, normal and texture index
        // all being the control point.
        for (size_t e = 0; e + 2 < indexList.size(); e += 3) {
            ObjFace face;
            face.count = 3;
            for (int c = 0; c < 3; ++c) {
                face.vertex[c] = indexList[e + size_t(c)];
                face.normal[c] = indexList[e + size_t(c)];
                face.texcoord[c] = indexList[e + size_t(c)];
            }
            // A triangle without a material entry gets -1.
            face.material = e / 3 < faceMaterial.size() ? faceMaterial[e / 3] : -1;
            m->m_faces.push_back(face);
        }
        meshes.push_back(m);
    }
}
