// OBJ, MTL and OFF reading and writing: corner forms, materials and texture lookup, line ends,
// the grouped reader's layouts, OFF limits, round trips and broken files.
#include "core/ImageBuffer.h"
#include "core/ObjMesh.h"
#include "core/ObjReader.h"
#include "core/PolygonTriangulation.h"
#include "platform/os/Cancel.h"
#include "core/ResourceManager.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Meshes = std::vector<std::unique_ptr<ObjMesh>>;

/// Every index of every face names an existing element (or -1 where allowed).
void expectConsistent(const ObjMesh &m, const std::string &what)
{
    // Sizes are cast to int so they compare directly with the signed face indices, where -1 means
    // "none" for texture, normal and material.
    const int nv = static_cast<int>(m.m_vertices.size());
    const int nt = static_cast<int>(m.m_texcoords.size());
    const int nn = static_cast<int>(m.m_normals.size());
    const int nm = static_cast<int>(m.m_materials.size());
    // A failing ASSERT here returns only from this helper, so the calling test goes on; the `what`
    // text tells which input broke the rule.
    for (std::size_t i = 0; i < m.m_faces.size(); ++i) {
        const ObjFace &f = m.m_faces[i];
        // Only the first `count` corners are checked, so `count` must lie in 0..kMaxCorners before
        // the corner arrays are read.
        ASSERT_GE(f.count, 0) << what;
        ASSERT_LE(f.count, ObjFace::kMaxCorners) << what;
        // -1 is the one allowed value below a valid material index and means "no material".
        ASSERT_GE(f.material, -1) << what;
        ASSERT_LT(f.material, nm) << what;
        for (int k = 0; k < f.count; ++k) {
            // A vertex index must always name an existing vertex, while texture and normal indices
            // may also be -1.
            ASSERT_GE(f.vertex[k], 0) << what << " face " << i;
            ASSERT_LT(f.vertex[k], nv) << what << " face " << i;
            ASSERT_GE(f.texcoord[k], -1) << what;
            ASSERT_LT(f.texcoord[k], nt) << what;
            ASSERT_GE(f.normal[k], -1) << what;
            ASSERT_LT(f.normal[k], nn) << what;
        }
    }
}

// The reader appends raw pointers. Each one is moved into a unique_ptr at once so the test owns
// and frees every mesh. `recompute` is passed through unchanged.
Meshes readGrouped(const std::string &text, const std::string &path = "mem.obj", bool recompute = false)
{
    std::vector<ObjMesh *> raw;
    // Any meshes made land in `raw`; none are owned until the loop below wraps them.
    objio::readGroupedObj(text, path, recompute, raw);
    Meshes out;
    for (ObjMesh *m : raw)
        out.emplace_back(m);
    return out;
}

std::string nineOfEach()
{
    std::string s;
    for (int i = 1; i <= 9; ++i) {
        const std::string n = std::to_string(i);
        s += "v " + n + " 0 0\nvt 0." + n + " 0\nvn 0 0 " + n + "\n";
    }
    return s;
}

/// Writes a 2 x 2 PNG and returns its path.
std::string writePng(const std::string &path)
{
    // The requested path may sit in folders that do not exist yet, such as "mtl/sub", so they are
    // created before writing.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ImageBuffer img;
    // The pixel values wrap past 255 when cast (i = 7 gives 280, stored as 24). The image only has
    // to be readable, so the values don't matter.
    img.create(2, 2, 4);
    for (std::size_t i = 0; i < img.data.size(); ++i)
        img.data[i] = static_cast<unsigned char>(40 * i);
    // EXPECT rather than ASSERT, so a failed write is reported and the path is still returned to
    // the caller.
    EXPECT_TRUE(img.imwrite(path));
    return path;
}

} // namespace

// --- Face corners -----------------------------------------------------------------------------

struct CornerRow
{
    // One face line and the zero-based vertex, texcoord and normal index expected at each of its
    // corners, with -1 for a part the corner lacks.
    const char *face;
    std::vector<int> v, t, n;
};

TEST(ObjCorners, FormsTable)
{
    // Against the nine-of-each prefix: "f 1/2/3 4//6 7/8 9" gives vertices 0, 3, 6, 8. Relative
    // index -1 is the ninth element (8) and -9 the first (0). A trailing slash with nothing after
    // it counts as "none".
    const std::vector<CornerRow> rows = {
        {"f 1 2 3", {0, 1, 2}, {-1, -1, -1}, {-1, -1, -1}},
        {"f 1/2 2/3 3/4", {0, 1, 2}, {1, 2, 3}, {-1, -1, -1}},
        {"f 1//4 2//5 3//6", {0, 1, 2}, {-1, -1, -1}, {3, 4, 5}},
        {"f 1/2/3 4//6 7/8 9", {0, 3, 6, 8}, {1, -1, 7, -1}, {2, 5, -1, -1}},
        {"f -1 -2 -3", {8, 7, 6}, {-1, -1, -1}, {-1, -1, -1}},
        {"f -1/-1/-1 -2/-2/-2 -9/-9/-9", {8, 7, 0}, {8, 7, 0}, {8, 7, 0}},
        {"f 1/ 2/ 3/", {0, 1, 2}, {-1, -1, -1}, {-1, -1, -1}},
        {"f 1/2/ 2/3/ 3/4/", {0, 1, 2}, {1, 2, 3}, {-1, -1, -1}},
        {"f\t1/1/1\t2/2/2   3/3/3  ", {0, 1, 2}, {0, 1, 2}, {0, 1, 2}},
        // A texture or normal index outside its list becomes "none".
        {"f 1/10/10 2/0/0 3/-10/-10", {0, 1, 2}, {-1, -1, -1}, {-1, -1, -1}},
    };
    // Each row gets a fresh mesh with the same nine-of-each prefix and exactly one face line, so
    // the face is always face 0.
    for (const CornerRow &row : rows) {
        ObjMesh m;
        const std::string text = nineOfEach() + row.face + "\n";
        // loadObjFromMemory returns 1 on success. The corner checks below assume that.
        ASSERT_EQ(m.loadObjFromMemory(text.data(), text.size(), "t.obj"), 1);
        ASSERT_EQ(m.m_faces.size(), 1u) << row.face;
        const ObjFace &f = m.m_faces[0];
        // The corner count must match first, or the loop would compare entries outside the
        // expected rows.
        ASSERT_EQ(f.count, static_cast<int>(row.v.size())) << row.face;
        for (int k = 0; k < f.count; ++k) {
            EXPECT_EQ(f.vertex[k], row.v[k]) << row.face << " corner " << k;
            EXPECT_EQ(f.texcoord[k], row.t[k]) << row.face << " corner " << k;
            EXPECT_EQ(f.normal[k], row.n[k]) << row.face << " corner " << k;
        }
        expectConsistent(m, row.face);
    }
}

// Each line has at least one impossible vertex: 0 (indices start at 1), 10 or -10 (only nine
// exist), a letter, INT_MAX, or a value past the int range. The valid "f 1 2 3" before it must be
// the only face kept.
TEST(ObjCorners, FacesWithMissingVerticesAreDropped)
{
    const std::vector<const char *> faces = {"f 1 2 10", "f 0 1 2", "f -10 1 2", "f a b c",
                                             "f 1/1/1 2147483647 3", "f 1 2 -99999999999"};
    for (const char *face : faces) {
        ObjMesh m;
        const std::string text = nineOfEach() + "f 1 2 3\n" + face + "\n";
        ASSERT_EQ(m.loadObjFromMemory(text.data(), text.size(), "t.obj"), 1);
        EXPECT_EQ(m.m_faces.size(), 1u) << face;
        expectConsistent(m, face);
    }
}

// Thirty points on the unit circle, 0.2 rad apart. That is 6 rad in all, so any prefix of them is
// a convex polygon with its corners in order.
TEST(ObjCorners, PolygonsOverTwelveCornersAreSplitNotOverflowed)
{
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "v " + std::to_string(std::cos(i * 0.2)) + " " + std::to_string(std::sin(i * 0.2)) + " 0\n";
    for (int corners : {12, 13, 14, 23, 30}) {
        std::string f = "f";
        for (int i = 1; i <= corners; ++i)
            f += " " + std::to_string(i);
        ObjMesh m;
        const std::string all = text + f + "\n";
        ASSERT_EQ(m.loadObjFromMemory(all.data(), all.size(), "t.obj"), 1);
        int triangles = 0;
        for (const ObjFace &face : m.m_faces) {
            EXPECT_LE(face.count, ObjFace::kMaxCorners);
            // Every piece starts at the polygon's first corner, so the pieces split one fan rather
            // than re-triangulating.
            EXPECT_EQ(face.vertex[0], 0);
            // A piece of c corners holds c - 2 triangles, so the pieces together must hold exactly
            // corners - 2.
            triangles += face.count - 2;
        }
        EXPECT_EQ(triangles, corners - 2) << corners;
        // Each piece holds at most 10 triangles (12 corners), so the count is ceil((corners - 2) /
        // 10). For 13 corners (11 + 9) / 10 = 2, for 23 it is 30 / 10 = 3, and for 30 it is 37 /
        // 10 = 3.
        EXPECT_EQ(m.m_faces.size(), corners <= 12 ? 1u : static_cast<std::size_t>((corners - 2 + 9) / 10));
        expectConsistent(m, f);
    }
}

// --- Single-mesh reader ------------------------------------------------------------------------

TEST(ObjReader, NamesPathsFlipAndCounts)
{
    mxtest::TempRoot root;
    // The file has one texcoord "0.25 0.75", no normals, and an "o" and an "s" line that must not
    // disturb reading.
    const std::string path = root.write("sub/head.obj", "# c\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.75\n"
                                                        "o thing\ns 1\nf 1/1 2/1 3/1\n");
    ObjMesh m;
    ASSERT_EQ(m.loadObj(path.c_str(), false, false, true), 1);
    EXPECT_EQ(m.getName(), "head.obj");
    EXPECT_EQ(m.m_path, path);
    ASSERT_EQ(m.m_texcoords.size(), 1u);
    // The test expects u = 0.75 from the written 0.25, that is 1 - 0.25, while v stays 0.75.
    EXPECT_FLOAT_EQ(m.m_texcoords[0].u, 0.75f);
    EXPECT_FLOAT_EQ(m.m_texcoords[0].v, 0.75f);
    // No normals in the file: they are computed, one per vertex.
    ASSERT_EQ(m.m_normals.size(), 3u);
    // The triangle (0,0,0), (1,0,0), (0,1,0) turns counter-clockwise in z = 0, so its computed
    // normal is +z.
    EXPECT_FLOAT_EQ(m.m_normals[0].z, 1.0f);
    EXPECT_EQ(m.m_colors.size(), 3u);
    EXPECT_EQ(m.m_selectionFlags.size(), 3u);
    EXPECT_FLOAT_EQ(m.m_bbMax.x, 1.0f);

    // A failed load returns 0 and, as the next check requires, leaves no vertices from the earlier
    // successful load.
    EXPECT_EQ(m.loadObj(root.file("missing.obj").c_str()), 0);
    EXPECT_TRUE(m.m_vertices.empty());
    // Opening a directory must fail like a missing file.
    EXPECT_EQ(m.loadObj(root.path().c_str()), 0) << "a folder is not a file";
}

TEST(ObjReader, FileAndMemoryReadersAgreeAcrossBufferBoundaries)
{
    // The file reader works through a 1 MiB buffer: lines straddle its end, one comment line is
    // longer than the buffer, and the last line has no line feed.
    std::string text = "# " + std::string(3u << 19, 'x') + "\r\n";
    int n = 0;
    // Vertex and texcoord lines are added until the text reaches 5u << 19 (2.5 MiB), so many lines
    // cross buffer ends. Vertex lines end in CRLF and texcoord lines in LF.
    while (text.size() < (5u << 19)) {
        text += "v " + std::to_string(n) + ".5 " + std::to_string(n % 7) + " -" + std::to_string(n % 3) + "\r\n";
        text += "vt 0." + std::to_string(n % 10) + " 0.5\n";
        ++n;
    }
    // Faces i = 3, 5, ... up to n, each using vertex i, the last vertex (-1) and vertex i - 2,
    // plus the final line: (n - 1) / 2 + 1 faces. For n = 10 that is 4 + 1 = 5.
    for (int i = 3; i <= n; i += 2)
        text += "f " + std::to_string(i) + "/" + std::to_string(i) + " -1/-1 " + std::to_string(i - 2) + "/1\n";
    // The last line has no line feed and must still be read as a face.
    text += "f 1 2 3";
    mxtest::TempRoot root;
    const std::string path = root.write("big.obj", text);
    ObjMesh fromFile, fromMemory;
    ASSERT_EQ(fromFile.loadObj(path.c_str()), 1);
    ASSERT_EQ(fromMemory.loadObjFromMemory(text.data(), text.size(), path), 1);
    EXPECT_EQ(fromFile.m_vertices.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(fromFile.m_faces.size(), static_cast<std::size_t>((n - 1) / 2 + 1));
    // Comparing the written text checks every value and index, not just the counts.
    EXPECT_EQ(fromFile.objText(), fromMemory.objText());
    expectConsistent(fromFile, "big");

    std::vector<ObjMesh *> raw;
    // The singleton's grouped loader hands out raw pointers; they are wrapped at once so this test
    // frees them.
    ASSERT_TRUE(ResourceManager::getInstance()->loadObj(path, false, raw));
    Meshes grouped;
    for (ObjMesh *m : raw)
        grouped.emplace_back(m);
    // The text has no "g" or "o" line, so both grouped reads must give exactly one mesh.
    const Meshes fromText = readGrouped(text, path);
    ASSERT_EQ(grouped.size(), 1u);
    ASSERT_EQ(fromText.size(), 1u);
    EXPECT_EQ(grouped[0]->objText(), fromText[0]->objText());
}

TEST(ObjReader, NormaliseOption)
{
    // The face "f 1 2 1" is degenerate; only the two vertex positions matter for normalising.
    const std::string text = "v 0 0 0\nv 2 4 1\nf 1 2 1\n";
    ObjMesh m;
    ASSERT_EQ(m.loadObjFromMemory(text.data(), text.size(), "a.obj", false, true), 1);
    // The bounding box (0..2, 0..4, 0..1) is centred at (1, 2, 0.5) and divided by its largest
    // side 4: y becomes (4 - 2) / 4 = 0.5 and the minimum x (0 - 1) / 4 = -0.25.
    EXPECT_FLOAT_EQ(m.m_vertices[1].y, 0.5f);
    EXPECT_FLOAT_EQ(m.m_bbMin.x, -0.25f);
}

TEST(ObjReader, CrlfEqualsLf)
{
    mxtest::TempRoot root;
    // The material text has a trailing blank after "skin", a leading blank before "Kd", a name
    // with a space and a texture file name with a space.
    const std::string mtl = "newmtl skin \n Kd 0.1 0.2 0.3\nnewmtl my mat\nTr 0.5\nmap_Kd my tex.png\n";
    const std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
                            "usemtl skin\nf 1/1/1 2/1/1 3/1/1\nusemtl my mat\nf 3/1/1 2/1/1 1/1/1\n";
    // Puts a carriage return before every line feed, so the CRLF copy differs from the LF copy
    // only in line ends.
    auto crlf = [](std::string s) {
        std::string out;
        for (char c : s) {
            if (c == '\n')
                out += '\r';
            out += c;
        }
        return out;
    };
    // Each folder gets its own PNG, so a texture that resolves beside its own .mtl gives a
    // different path for each copy.
    writePng(root.file("lf/my tex.png"));
    writePng(root.file("crlf/my tex.png"));
    root.write("lf/m.mtl", mtl);
    root.write("crlf/m.mtl", crlf(mtl));
    ObjMesh a, b;
    ASSERT_EQ(a.loadObj(root.write("lf/x.obj", obj).c_str()), 1);
    ASSERT_EQ(b.loadObj(root.write("crlf/x.obj", crlf(obj)).c_str()), 1);
    ASSERT_EQ(a.m_materials.size(), 2u);
    ASSERT_EQ(b.m_materials.size(), 2u);
    EXPECT_EQ(b.m_materials[1].name, "my mat");
    // The texture is stored as the full path beside the .mtl, with the carriage return gone and
    // the inner space kept.
    EXPECT_EQ(b.m_materials[1].texture, root.file("crlf/my tex.png"));
    EXPECT_EQ(a.m_materials[1].texture, root.file("lf/my tex.png"));
    // The two meshes must write byte-identical text, so no carriage return survives anywhere.
    EXPECT_EQ(b.objText(), a.objText());
    // The CRLF copy's second face must find "my mat", which needs the carriage return stripped
    // from the usemtl name.
    EXPECT_EQ(b.m_faces[1].material, 1);
    EXPECT_FLOAT_EQ(b.m_materials[0].Kd.z, 0.3f);
}

TEST(ObjReader, NumbersIgnoreTheProcessLocale)
{
    // The first locale that setlocale accepts is kept for LC_NUMERIC. If none is installed, the
    // test runs under the current locale.
    const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
    const char *found = nullptr;
    for (const char *n : names)
        if (std::setlocale(LC_NUMERIC, n)) {
            found = n;
            break;
        }
    // The text uses an exponent, a leading plus sign and a dot. A decimal-comma locale would
    // misread all of them.
    const std::string text = "v 1.5 -2.25e1 +3.0\nvt 0.5 0.25\nf 1/1 1/1 1/1\n";
    ObjMesh m;
    ASSERT_EQ(m.loadObjFromMemory(text.data(), text.size(), "a.obj"), 1);
    // The text is written while the locale is still set, so writing is checked as well as reading.
    const std::string written = m.objText();
    // The C locale is restored before the checks, so later tests read numbers under it.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_FLOAT_EQ(m.m_vertices[0].x, 1.5f);
    EXPECT_FLOAT_EQ(m.m_vertices[0].y, -22.5f);
    EXPECT_FLOAT_EQ(m.m_vertices[0].z, 3.0f);
    // The writer uses six decimals and a dot, whatever the locale.
    EXPECT_NE(written.find("v 1.500000 -22.500000 3.000000\n"), std::string::npos) << written;
    // Without a decimal-comma locale the test passes but says so, since it proved less.
    if (!found)
        std::printf("no decimal-comma locale installed: numbers were read under the C locale only\n");
}

// --- Materials ----------------------------------------------------------------------------------

TEST(ObjMaterials, GrammarAndSelection)
{
    mxtest::TempRoot root;
    // The file has a "Tr" before any newmtl, a "//" comment, an unknown keyword, "skin" defined
    // twice and "other " with a trailing blank: three materials in all.
    root.write("m.mtl", "# comment\n// comment\nTr 0.5\nnewmtl skin\nKa 0.1 0.2 0.3\nKs 1 1 1\nNs 12\n"
                        "d 0.25\nr 0.5\nra 0.6\nsharpness 40\nNi 1.5\nillum 2\n#weird x\n"
                        "newmtl skin\nKd 0.5 0.5 0.5\nnewmtl other \n");
    // The three faces select a duplicated name, a name the .mtl lacks, and a name without the
    // trailing blank it was defined with.
    const std::string path = root.write("a.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                                 "usemtl skin\nf 1 2 3\nusemtl nothere\nf 1 2 3\n"
                                                 "usemtl other\nf 1 2 3\n");
    ObjMesh m;
    ASSERT_EQ(m.loadObj(path.c_str()), 1);
    // m_mtlLib keeps the name as written in the OBJ, not a resolved path.
    EXPECT_EQ(m.m_mtlLib, "m.mtl");
    ASSERT_EQ(m.m_materials.size(), 3u);
    const ObjMaterial &skin = m.m_materials[0];
    EXPECT_FLOAT_EQ(skin.Ka.y, 0.2f);
    // Kd was set only on the second "skin", so the first keeps its default diffuse of 0.8.
    EXPECT_FLOAT_EQ(skin.Kd.x, 0.8f) << "default diffuse";
    EXPECT_FLOAT_EQ(skin.Ns, 12.0f);
    // The test expects Tr to be 0.25, the value given on the "d" line of this material.
    EXPECT_FLOAT_EQ(skin.Tr, 0.25f);
    EXPECT_FLOAT_EQ(skin.r, 0.5f);
    EXPECT_FLOAT_EQ(skin.ra, 0.6f);
    EXPECT_FLOAT_EQ(skin.sharpness, 40.0f);
    EXPECT_FLOAT_EQ(skin.Ni, 1.5f);
    // The Tr line before the first newmtl changed nothing; duplicates: usemtl takes the last.
    EXPECT_EQ(m.m_faces[0].material, 1);
    EXPECT_EQ(m.m_faces[1].material, -1);
    EXPECT_EQ(m.m_faces[2].material, 2) << "usemtl other names the material written \"other \"";
    EXPECT_EQ(m.m_materials[2].name, "other ") << "the name is the rest of the line";

    // The list is seeded with one entry, so an unreadable file that appended or cleared anything
    // would show.
    std::vector<ObjMaterial> mats;
    mats.emplace_back();
    EXPECT_EQ(ResourceManager::getInstance()->loadMtl(root.file("none.mtl"), mats), 0);
    EXPECT_EQ(mats.size(), 1u) << "an unreadable file leaves the list alone";
}

TEST(ObjMaterials, TexturePathResolution)
{
    mxtest::TempRoot root;
    const std::string nextToMtl = writePng(root.file("mtl/my tex.png"));
    const std::string absolute = writePng(root.file("elsewhere/abs.png"));
    writePng(root.file("mtl/sub/b.png"));
    // One .mtl line, the texture path it must resolve to, and whether the resolved path must be in
    // the resource manager's texture cache.
    struct Row
    {
        std::string line;
        std::string expected;
        bool cached;
    };
    // In order: a name beside the .mtl, blanks around the name trimmed, a tab-separated option
    // dropped, a backslash resolved as a folder separator, an absolute path kept, and a missing
    // file kept as written and not cached.
    const std::vector<Row> rows = {
        {"map_Kd my tex.png", nextToMtl, true},
        {"map_Ka   my tex.png  ", nextToMtl, true},
        {"map_Kd my tex.png\t-extra", nextToMtl, true},
        {"map_Kd sub\\b.png", root.file("mtl/sub/b.png"), true},
        {"map_Kd " + absolute, absolute, true},
        {"map_Kd no such.png", "no such.png", false},
    };
    auto rm = ResourceManager::getInstance();
    for (const Row &row : rows) {
        // The same .mtl file is rewritten for every row, so each row resolves against the same
        // folder.
        const std::string mtl = root.write("mtl/t.mtl", "newmtl a\n" + row.line + "\n");
        std::vector<ObjMaterial> mats;
        ASSERT_EQ(objio::loadMtlFile(mtl, mats), 1);
        ASSERT_EQ(mats.size(), 1u);
        EXPECT_EQ(mats[0].texture, row.expected) << row.line;
        // The cache belongs to the singleton and outlives each row, so the earlier rows' textures
        // stay in it. The missing file's name must never enter it.
        EXPECT_EQ(rm->m_textures.count(row.expected), row.cached ? 1u : 0u) << row.line;
        if (row.cached) {
            // Width 2 shows the cached entry holds the decoded 2 x 2 PNG, not an empty slot.
            EXPECT_EQ(rm->m_textures[row.expected].image.width, 2) << row.line;
        }
    }
}

// --- Grouped reader ----------------------------------------------------------------------------

TEST(ObjGrouped, LayoutsTable)
{
    // Per row, the expected meshes in order, each with its name, vertex count and face count.
    struct Row
    {
        const char *what;
        std::string text;
        std::vector<std::string> names;
        std::vector<std::size_t> vertices;
        std::vector<std::size_t> faces;
    };
    // Faces are triangulated, so group b's quad counts as 2. A face using an earlier group's
    // vertices copies them into its own mesh: 3 + 3 = 6. Relative indices count back from the
    // vertices read so far.
    const std::vector<Row> rows = {
        {"one group after another", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\n"
                                    "v 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\ng b\nf 4 5 6 7\n",
         {"a", "b"}, {3, 4}, {1, 2}},
        {"no g line", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 3 2 1\n", {""}, {3}, {2}},
        {"g before its vertices", "g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                                  "g b\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 4 5 6\n",
         {"a", "b"}, {3, 3}, {1, 1}},
        {"vertices after faces without g", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                                           "v 5 0 0\nv 6 0 0\nv 5 1 0\nf 4 5 6\n",
         {""}, {6}, {2}},
        {"face into an earlier group's vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\n"
                                                  "v 0 0 1\nv 1 0 1\nv 0 1 1\ng b\nf 1 2 3\nf 4 5 6\n",
         {"a", "b"}, {3, 6}, {1, 2}},
        {"relative indices", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf -3 -2 -1\n"
                             "v 0 0 1\nv 1 0 1\nv 0 1 1\ng b\nf -1 -2 -3\n",
         {"a", "b"}, {3, 3}, {1, 1}},
        {"only comments", "# nothing\n\n", {}, {}, {}},
        {"faces without vertices", "f 1 2 3\n", {""}, {0}, {0}},
        // A face of fewer than three corners adds nothing, but its group is a mesh with its
        // vertices; a vertex no face uses stays in the mesh it was read for.
        {"two-corner face", "v 0 0 0\nv 1 0 0\nf 1 2\n", {""}, {2}, {0}},
        {"group of two-corner faces", "v 0 0 0\nv 1 0 0\ng a\nf 1 2\nf 2 1\n", {"a"}, {2}, {0}},
        {"unused vertex, no g line", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\n", {""}, {4}, {1}},
        {"unused vertex in the second group", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nf 1 2 3\n"
                                              "v 0 0 1\nv 1 0 1\nv 0 1 1\nv 9 9 9\ng b\nf 4 5 6\n",
         {"a", "b"}, {3, 4}, {1, 1}},
    };
    for (const Row &row : rows) {
        // Each row reads from memory under the default path "mem.obj", with recomputation off.
        const Meshes meshes = readGrouped(row.text);
        ASSERT_EQ(meshes.size(), row.names.size()) << row.what;
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            EXPECT_EQ(meshes[i]->getName(), row.names[i]) << row.what;
            EXPECT_EQ(meshes[i]->m_vertices.size(), row.vertices[i]) << row.what;
            EXPECT_EQ(meshes[i]->m_faces.size(), row.faces[i]) << row.what;
            expectConsistent(*meshes[i], row.what);
        }
    }
}

TEST(ObjGrouped, TrianglesMaterialsSmoothingAndTangents)
{
    mxtest::TempRoot root;
    // Two materials, so "blue" is index 1 and a wrong lookup would show up as 0.
    root.write("g.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    const std::string path = root.write(
        "g.obj", "mtllib g.mtl\n#comment\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
                 "vnt 1 0 0\ng quad\nusemtl blue\ns 1\nf 1/1/1 2/1/1 3/1/1 4/1/1\ns off\nf 1 3 4\n");
    // A separate ResourceManager instance rather than the singleton, so this load cannot touch the
    // shared texture cache.
    ResourceManager rm;
    std::vector<ObjMesh *> raw;
    ASSERT_TRUE(rm.loadObj(path, false, raw));
    Meshes meshes;
    for (ObjMesh *m : raw)
        meshes.emplace_back(m);
    ASSERT_EQ(meshes.size(), 1u);
    const ObjMesh &m = *meshes[0];
    EXPECT_EQ(m.m_mtlLib, "g.mtl");
    ASSERT_EQ(m.m_materials.size(), 2u);
    ASSERT_EQ(m.m_faces.size(), 3u);
    // The quad is cut as a fan from its first corner: (0,1,2) and (0,2,3).
    const int expect[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m.m_faces[i].count, 3);
        EXPECT_EQ(m.m_faces[i].material, 1);
        EXPECT_EQ(m.m_faces[i].smoothingGroup, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(m.m_faces[i].vertex[k], expect[i][k]);
    }
    // The test requires "s off" to leave the smoothing group at 1.
    EXPECT_EQ(m.m_faces[2].smoothingGroup, 1) << "\"s off\" does not count";
    EXPECT_EQ(m.m_normals.size(), 1u) << "file normals kept";
    ASSERT_EQ(m.m_tangents.size(), 1u);
    EXPECT_FLOAT_EQ(m.m_tangents[0].x, 1.0f);
    // Colours are kept one per vertex: the four quad corners.
    EXPECT_EQ(m.m_colors.size(), 4u);
    // The test expects grouped meshes to carry no file path.
    EXPECT_TRUE(m.m_path.empty());

    std::vector<ObjMesh *> none;
    // A missing file returns false and appends nothing to the list.
    EXPECT_FALSE(rm.loadObj(root.file("missing.obj"), false, none));
    EXPECT_TRUE(none.empty());
}

// --- OFF ---------------------------------------------------------------------------------------

TEST(OffReader, LimitsAndDamage)
{
    // Builds an OFF file with one face of `corners` corners, placed on the unit circle at angles
    // 0, 1, 2, ... radians. The header gives vertex, face and edge counts.
    auto polygon = [](int corners) {
        std::string s = "OFF\n" + std::to_string(corners) + " 1 0\n";
        for (int i = 0; i < corners; ++i)
            s += std::to_string(std::cos(i)) + " " + std::to_string(std::sin(i)) + " 0\n";
        s += std::to_string(corners);
        for (int i = 0; i < corners; ++i)
            s += " " + std::to_string(i);
        return s + "\n";
    };
    struct Row
    {
        const char *what;
        std::string text;
        int result;
        std::size_t faces;
    };
    // Eleven corners are accepted, while twelve fail in the block below. Colour values after a
    // face's indices are ignored. A face with an out-of-range index is skipped without failing the
    // load.
    const std::vector<Row> rows = {
        {"11 corners", polygon(11), 1, 1},
        {"triangle with colour and comments",
         "OFF # header\n3 1 3\n0 0 0\n1 0 0 # x\n0 1 0\n3 0 1 2 255 0 0\n", 1, 1},
        {"CRLF", "OFF\r\n3 1 3\r\n0 0 0\r\n1 0 0\r\n0 1 0\r\n3 0 1 2\r\n", 1, 1},
        {"bad vertex index", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n3 0 1 2\n", 1, 1},
        {"negative corner count", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n-3 0 1 2\n", 0, 0},
        {"huge counts", "OFF\n2000000000 2000000000 0\n0 0 0\n", 0, 0},
        {"negative counts", "OFF\n-1 1 0\n", 0, 0},
        {"truncated vertices", "OFF\n3 1 0\n0 0 0\n1 0", 0, 0},
        {"truncated faces", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1", 0, 0},
        {"no header", "3 1 0\n0 0 0\n", 0, 0},
        {"empty", "", 0, 0},
    };
    for (const Row &row : rows) {
        ObjMesh m;
        EXPECT_EQ(m.loadOffFromMemory(row.text.data(), row.text.size(), "x.off"), row.result) << row.what;
        EXPECT_EQ(m.m_faces.size(), row.faces) << row.what;
        // The test expects a failed load to leave no vertices and a successful one to have exactly
        // one normal per vertex.
        if (row.result == 0)
            EXPECT_TRUE(m.m_vertices.empty()) << row.what;
        else
            EXPECT_EQ(m.m_normals.size(), m.m_vertices.size()) << row.what;
        expectConsistent(m, row.what);
    }
    {
        // A face over the bound fails the load; the vertices and faces read before it stay.
        std::string text = polygon(12);
        // The header's face count goes from 1 to 2, so the file declares the inserted triangle as
        // well.
        text.replace(text.find(" 1 0\n"), 5, " 2 0\n");
        // The triangle is placed before the 12-corner face, so it is read first and must survive
        // that face's failure.
        text.insert(text.rfind("12 "), "3 0 1 2\n");
        ObjMesh m;
        EXPECT_EQ(m.loadOffFromMemory(text.data(), text.size(), "x.off"), 0);
        EXPECT_EQ(m.m_vertices.size(), 12u);
        ASSERT_EQ(m.m_faces.size(), 1u);
        // Vertex 2 as the third corner marks the kept face as the triangle, not part of the
        // 12-gon.
        EXPECT_EQ(m.m_faces[0].vertex[2], 2);
        expectConsistent(m, "12 corners after a triangle");
    }
    mxtest::TempRoot root;
    ObjMesh m;
    // A four-corner file read from disk; the mesh takes the file name as its name.
    EXPECT_EQ(m.loadOff(root.write("a.off", polygon(4)).c_str(), true), 1);
    EXPECT_EQ(m.getName(), "a.off");
    EXPECT_EQ(m.loadOff(root.file("none.off").c_str()), 0);
}

// --- Writing -----------------------------------------------------------------------------------

TEST(ObjWriter, RoundTripKeepsEverythingAndIsStable)
{
    mxtest::TempRoot root;
    ObjMesh m;
    // Five vertices, three texcoords, two normals, and one material name containing a space.
    m.m_vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 2, -1.25f}};
    m.m_texcoords = {{0, 0}, {1, 0}, {1, 1}};
    m.m_normals = {{0, 0, 1}, {0, 1, 0}};
    m.m_materials.resize(2);
    m.m_materials[0].name = "first";
    m.m_materials[0].Kd = Vec3f(0.25f, 0.5f, 0.75f);
    m.m_materials[1].name = "second mat";
    m.m_materials[1].Tr = 0.5f;
    m.m_materials[1].Ns = 10.0f;
    m.m_mtlLib = "out.mtl";
    ObjFace quad;
    quad.count = 4;
    for (int k = 0; k < 4; ++k) {
        quad.vertex[k] = k;
        // Corners 0 to 2 have texcoords and corner 3 has none. Normals alternate 0 and none, so
        // all four slash forms get written.
        quad.texcoord[k] = k < 3 ? k : -1;
        quad.normal[k] = k % 2 == 0 ? 0 : -1;
    }
    quad.material = 0;
    ObjFace tri;
    tri.count = 3;
    tri.vertex[0] = 2, tri.vertex[1] = 3, tri.vertex[2] = 4;
    tri.texcoord[0] = tri.texcoord[1] = tri.texcoord[2] = -1;
    tri.normal[0] = tri.normal[1] = tri.normal[2] = 1;
    tri.material = 1;
    // A copy of the triangle without a material, written right after it.
    ObjFace noMat = tri;
    noMat.material = -1;
    m.m_faces = {quad, tri, noMat};

    const std::string objPath = root.file("out.obj");
    m.saveObj(objPath.c_str());
    m.saveMtl(root.file("out.mtl").c_str());
    const std::string text = mxtest::TempRoot::read(objPath);
    // A corner with a texcoord but no normal is written "2/2/", and one with neither "4//".
    EXPECT_NE(text.find("f 1/1/1 2/2/ 3/3/1 4//\n"), std::string::npos) << text;
    // No usemtl comes before the material-less face, so on reading it continues "second mat" (the
    // check after reading).
    EXPECT_NE(text.find("usemtl second mat\nf 3//2 4//2 5//2\nf 3//2"), std::string::npos) << text;

    ObjMesh back;
    ASSERT_EQ(back.loadObj(objPath.c_str()), 1);
    ASSERT_EQ(back.m_vertices.size(), 5u);
    EXPECT_FLOAT_EQ(back.m_vertices[4].z, -1.25f);
    ASSERT_EQ(back.m_faces.size(), 3u);
    EXPECT_EQ(back.m_faces[0].count, 4);
    EXPECT_EQ(back.m_faces[0].texcoord[3], -1);
    EXPECT_EQ(back.m_faces[0].normal[1], -1);
    EXPECT_EQ(back.m_faces[1].material, 1);
    EXPECT_EQ(back.m_faces[2].material, 1) << "a face without material continues the last usemtl";
    ASSERT_EQ(back.m_materials.size(), 2u);
    EXPECT_EQ(back.m_materials[1].name, "second mat ") << "the blank the writer ends the line with";
    EXPECT_FLOAT_EQ(back.m_materials[1].Tr, 0.5f);
    EXPECT_FLOAT_EQ(back.m_materials[0].Kd.y, 0.5f);
    // Writing what was read gives the same bytes.
    back.saveObj(root.file("again.obj").c_str());
    // Writing the read-back mesh must give the same bytes, so reading and writing are stable after
    // one round.
    EXPECT_EQ(mxtest::TempRoot::read(root.file("again.obj")), text);
    back.saveMtl(root.file("again.mtl").c_str());
    EXPECT_EQ(mxtest::TempRoot::read(root.file("again.mtl")), mxtest::TempRoot::read(root.file("out.mtl")));
}

TEST(ObjWriter, FailuresAreReported)
{
    mxtest::TempRoot root;
    ObjMesh m;
    const std::string bad = root.file("no/such/folder/x.obj");
    // saveObj must throw runtime_error naming the path when the file cannot be opened.
    try {
        m.saveObj(bad.c_str());
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "Open file failed: " + bad);
    }
    // saveMtl must not throw on an unopenable path.
    m.saveMtl(root.file("no/such/x.mtl").c_str()); // prints only
    m.saveMtl(root.file("empty.mtl").c_str());
    // With no materials the .mtl is created and empty. No file with the ".tmp" suffix may be left
    // beside it.
    EXPECT_TRUE(mxtest::TempRoot::read(root.file("empty.mtl")).empty());
    EXPECT_FALSE(std::filesystem::exists(root.file("empty.mtl.tmp")));
}

// --- Broken input ------------------------------------------------------------------------------

TEST(ObjBroken, NothingCrashesAndEverythingStaysConsistent)
{
    // Each text is fed to every reader below. The string built with length 17 keeps its embedded
    // NUL, which a plain literal would cut off.
    const std::vector<std::string> files = {
        "", "\n\n\n", "v", "v 1", "vn", "vt", "f", "f /", "f //", "f ///", "f 1/2/3/4/5",
        "v 1 2 3\nf 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n",
        "v 1 2 3\nf 1/-5/-7 1//99 1/1/1\n", "v nan inf -inf\nf 1 1 1\n",
        "v 1e99999 -1e99999 1e-99999\nf 1 1 1\n", "usemtl\nmtllib\nmtllib \n",
        "mtllib ../../no/such/dir/x.mtl\n", "mtllib /\n", "g\ns\no\nl 1 2\nvnt\n",
        std::string("v 1 2 3\0\nf 1 1 1\n", 17), "v 1 2 3\r\r\nf 1 1 1\r", "\r\n\r\n",
        "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n", std::string(5000, 'v'), std::string(3000, '/'),
        "v 0 0 0\nf " + std::string(4000, '1'), "newmtl\nmap_Kd\nmap_Kd \t\n",
        "v 0 0 0\ng a\nf 1 1 1\ng b\nf 1 1 1\nv 1 1 1\n",
    };
    for (const std::string &text : files) {
        ObjMesh m;
        // The test requires the memory reader to return 1 even for empty or damaged text. Every
        // face it keeps must still be consistent.
        EXPECT_EQ(m.loadObjFromMemory(text.data(), text.size(), "broken.obj"), 1);
        expectConsistent(m, text.substr(0, 40));
        for (const auto &g : readGrouped(text))
            expectConsistent(*g, text.substr(0, 40));
        std::vector<ObjMaterial> mats;
        // The result is not checked; the parser only has to finish on this text.
        objio::parseMtl(text, "broken.mtl", mats);
        ObjMesh off;
        // The OFF reader may fail here, but whatever mesh it leaves must be consistent.
        off.loadOffFromMemory(text.data(), text.size(), "broken.off");
        expectConsistent(off, text.substr(0, 40));
    }
}

TEST(ObjBroken, RandomCorruptionOfValidFiles)
{
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\n"
                            "g a\nusemtl x\nf 1/1/1 2/2/1 3/1/1 4/2/1\nf -1/-1/-1 -2/-2/-1 -3/-1/-1\n"
                            "v 5 5 5\nv 6 5 5\nv 5 6 5\ng b\nf 5 6 7\n";
    const std::string off = "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n4 0 1 2 3\n";
    const char alphabet[] = "0123456789-/ \n\r\tvfgOF#.e+";
    // A fixed seed, so the 400 corruptions are the same on every run.
    std::mt19937 rng(1234);
    for (int iter = 0; iter < 400; ++iter) {
        std::string a = obj, b = off;
        for (std::string *s : {&a, &b}) {
            // Each text gets 1 to 6 edits: a character replaced from the alphabet, 1 to 4
            // characters erased, or the text cut at that point.
            const int edits = 1 + static_cast<int>(rng() % 6);
            for (int e = 0; e < edits && !s->empty(); ++e) {
                const std::size_t at = rng() % s->size();
                switch (rng() % 3) {
                // sizeof alphabet - 1 leaves out the terminating NUL of the literal.
                case 0: (*s)[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
                case 1: s->erase(at, 1 + rng() % 4); break;
                default: s->resize(at); break;
                }
            }
        }
        ObjMesh m;
        m.loadObjFromMemory(a.data(), a.size(), "fuzz.obj");
        expectConsistent(m, a);
        for (const auto &g : readGrouped(a))
            expectConsistent(*g, a);
        ObjMesh o;
        o.loadOffFromMemory(b.data(), b.size(), "fuzz.off");
        expectConsistent(o, b);
    }
}

// The grouped reader on layouts real exporters write: groups sharing one vertex pool, objects
// without groups, and concave polygons triangulated inside their outline.

// spider.obj writes all its vertices first, then 19 groups of faces, each with its own material:
// one mesh per group, each face with its group's material and only the vertices it uses.
TEST(ObjGroups, GroupsSharingOneVertexPoolBecomeOneMeshEach)
{
    // The test needs this sample file at a fixed system path and fails at once if it cannot be
    // opened.
    const std::string path = "/usr/share/assimp/models/OBJ/spider.obj";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    // What the file says, read line by line here: group names, their material, their corner counts.
    std::vector<std::string> groups, groupMaterial;
    std::vector<size_t> triangles;
    std::string line;
    // The file is read independently here: for each "g" its name, its usemtl, and corners - 2
    // triangles per face. Lines before the first "g" are not counted.
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kw;
        ls >> kw;
        if (kw == "g") {
            groups.emplace_back();
            ls >> groups.back();
            groupMaterial.emplace_back();
            triangles.push_back(0);
        } else if (kw == "usemtl" && !groups.empty()) {
            ls >> groupMaterial.back();
        } else if (kw == "f" && !groups.empty()) {
            size_t corners = 0;
            std::string c;
            while (ls >> c)
                ++corners;
            triangles.back() += corners - 2;
        }
    }
    ASSERT_EQ(groups.size(), 19u);

    std::vector<ObjMesh*> raw;
    // The grouped file reader fills `raw` with one mesh per group, which are then wrapped for
    // freeing.
    ASSERT_TRUE(objio::readGroupedObjFile(path, false, raw));
    Meshes meshes;
    for (ObjMesh* m : raw)
        meshes.emplace_back(m);
    ASSERT_EQ(meshes.size(), groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        const ObjMesh& m = *meshes[g];
        EXPECT_EQ(m.getName(), groups[g]);
        EXPECT_EQ(m.m_faces.size(), triangles[g]) << groups[g];
        // Marks every vertex some face uses; any unmarked vertex would mean the mesh kept vertices
        // from the shared pool that its group does not use.
        std::vector<bool> used(m.m_vertices.size(), false);
        for (const ObjFace& f : m.m_faces) {
            ASSERT_GE(f.material, 0) << groups[g];
            EXPECT_EQ(m.m_materials[size_t(f.material)].name, groupMaterial[g]) << groups[g];
            for (int k = 0; k < 3; ++k) {
                ASSERT_GE(f.vertex[k], 0);
                ASSERT_LT(size_t(f.vertex[k]), m.m_vertices.size());
                used[size_t(f.vertex[k])] = true;
            }
        }
        EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << groups[g] << " keeps only the vertices it uses";
    }
}

// Objects named by "o" lines in a file without "g" lines are meshes of their own; a "g" line
// before its vertices names the group that follows.
TEST(ObjGroups, ObjectsWithoutGroupsAndGroupsBeforeTheirVertices)
{
    // The two "o" blocks share no vertices; the second uses indices 4 to 7, which must become 0 to
    // 3 in its own mesh.
    const Meshes objects = readGrouped("o first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                                       "o second\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\nf 4 5 6\nf 5 7 6\n");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->getName(), "first");
    EXPECT_EQ(objects[1]->getName(), "second");
    EXPECT_EQ(objects[1]->m_vertices.size(), 4u);
    EXPECT_FLOAT_EQ(objects[1]->m_vertices[0].z, 1.0f);
    EXPECT_EQ(objects[1]->m_faces.size(), 2u);

    // With "g" before each vertex block, group b must start at its own first vertex (5, 0, 0).
    const Meshes early = readGrouped("g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng b\nv 5 0 0\nv 6 0 0\nv 5 1 0\nf 4 5 6\n");
    ASSERT_EQ(early.size(), 2u);
    EXPECT_EQ(early[1]->getName(), "b");
    EXPECT_FLOAT_EQ(early[1]->m_vertices[0].x, 5.0f);
}

// A concave 10-gon (a comb with two teeth, area 14 by the shoelace formula) is cut into 8
// triangles that cover exactly its area; a fan from its first corner covers 42.
TEST(ObjGroups, ConcavePolygonsKeepTheirArea)
{
    // Outline: (0,0) (6,0) (6,5) (5,5) (5,1) (3,1) (3,5) (2,5) (2,1) (0,1): a strip of 6 x 1 and two
    // teeth of 1 x 4.
    const std::string text = "v 0 0 0\nv 6 0 0\nv 6 5 0\nv 5 5 0\nv 5 1 0\nv 3 1 0\nv 3 5 0\nv 2 5 0\nv 2 1 0\nv 0 1 0\n"
                             "f 1 2 3 4 5 6 7 8 9 10\n";
    // A 6 x 1 strip plus two 1 x 4 teeth: 6 + 8 = 14.
    const double expectedArea = 14.0;
    const Meshes m = readGrouped(text);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0]->m_faces.size(), 8u);
    double area = 0;
    for (const ObjFace& f : m[0]->m_faces) {
        const Vec3f a = m[0]->m_vertices[size_t(f.vertex[0])], b = m[0]->m_vertices[size_t(f.vertex[1])],
                    c = m[0]->m_vertices[size_t(f.vertex[2])];
        // The outline turns counter-clockwise, so every triangle's cross product must have a z of
        // zero or more.
        EXPECT_GE((b - a).cross(c - a).z, 0.0f) << "keeps the polygon's winding";
        // Half the cross product's length is the triangle's area. The sum equals 14 only if no
        // triangle overlaps another or leaves the outline.
        area += 0.5 * double((b - a).cross(c - a).length());
    }
    EXPECT_NEAR(area, expectedArea, 1e-4);

    // A convex polygon stays a fan from its first corner.
    const Meshes quad = readGrouped("v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nf 1 2 3 4\n");
    ASSERT_EQ(quad[0]->m_faces.size(), 2u);
    EXPECT_EQ(quad[0]->m_faces[1].vertex[0], 0);
    EXPECT_EQ(quad[0]->m_faces[1].vertex[2], 3);
}

// Large concave polygons, as OBJ faces in the plane z = 0 (x and y given here).
struct Outline
{
    // Parallel lists of x and y, one entry per corner in outline order.
    std::vector<double> x, y;
    void add(double px, double py)
    {
        x.push_back(px);
        y.push_back(py);
    }
    std::size_t size() const { return x.size(); }
};

// A comb of `teeth` teeth (4 * teeth + 2 corners; area 6 per tooth: a 2 x 1 strip and a 1 x 4
// tooth), counter-clockwise.
Outline comb(int teeth)
{
    // comb(1) gives (0,0) (2,0) (2,1) (1,1) (1,5) (0,5): 6 corners, a 2 x 1 strip of area 2 plus
    // one 1 x 4 tooth of area 4.
    Outline o;
    o.add(0, 0);
    o.add(2 * teeth, 0);
    for (int t = teeth - 1; t >= 0; --t) {
        o.add(2 * t + 2, 1);
        o.add(2 * t + 1, 1);
        o.add(2 * t + 1, 5);
        o.add(2 * t, 5);
    }
    return o;
}

// A strip wound as a spiral (turns both ways at every corner), clockwise.
Outline spiral(int corners)
{
    Outline o;
    // The inner edge goes out at radius 1 + angle and the outer edge comes back at 1.5 + angle.
    // Radius grows by 2π per turn, far more than the strip's width 0.5, so turns never overlap. An
    // odd count gives one corner fewer.
    const int half = corners / 2;
    for (int i = 0; i < half; ++i)
        o.add((1 + 0.05 * i) * std::cos(0.05 * i), (1 + 0.05 * i) * std::sin(0.05 * i));
    for (int i = half - 1; i >= 0; --i)
        o.add((1.5 + 0.05 * i) * std::cos(0.05 * i), (1.5 + 0.05 * i) * std::sin(0.05 * i));
    return o;
}

// A star with a random radius at each of `corners` evenly spaced angles, counter-clockwise.
Outline randomStar(int corners, unsigned seed)
{
    // The seed fixes the shape. Each corner sits at its own evenly spaced angle, so the star is
    // simple about the origin.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> radius(0.2, 1.0);
    Outline o;
    for (int i = 0; i < corners; ++i) {
        const double a = 2 * M_PI * i / corners, r = radius(rng);
        o.add(r * std::cos(a), r * std::sin(a));
    }
    return o;
}

// Negating x reverses the winding, which flips the face's normal from +z to -z.
Outline mirrored(Outline o)
{
    for (double& v : o.x)
        v = -v;
    return o;
}

std::string objFace(const Outline& o)
{
    std::string text;
    char buf[96];
    for (std::size_t i = 0; i < o.size(); ++i) {
        // Nine significant digits are enough for each value to read back as the same float.
        std::snprintf(buf, sizeof buf, "v %.9g %.9g 0\n", o.x[i], o.y[i]);
        text += buf;
    }
    text += "f";
    for (std::size_t k = 1; k <= o.size(); ++k)
        text += " " + std::to_string(k);
    return text + "\n";
}

// Twice the signed area (shoelace formula).
double twiceArea(const Outline& o)
{
    double a = 0;
    // j trails i, starting at the last corner, so the edge from last back to first is included.
    // The result is positive for counter-clockwise outlines.
    for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++)
        a += o.x[j] * o.y[i] - o.x[i] * o.y[j];
    return a;
}

// Even-odd rule: is (px, py) inside the outline?
bool insideOutline(const Outline& o, double px, double py)
{
    bool in = false;
    // Counts edges crossed by a ray from the point towards +x. The first test ensures the edge
    // spans py, so the division never has equal y values.
    for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++)
        if ((o.y[i] > py) != (o.y[j] > py) &&
            px < (o.x[j] - o.x[i]) * (py - o.y[i]) / (o.y[j] - o.y[i]) + o.x[i])
            in = !in;
    return in;
}

double cross(double ax, double ay, double bx, double by, double px, double py)
{
    // The z of (b - a) × (p - a): positive when p lies left of the line a to b.
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// A face read through the grouped reader is cut into `triangles` triangles that turn the way the
// face turns, cover its area exactly, and cover every sample point inside it once and every
// point outside it not at all (even-odd rule on the outline as written).
void expectCutInsideOutline(const Outline& outline, std::size_t triangles)
{
    const Meshes m = readGrouped(objFace(outline));
    ASSERT_EQ(m.size(), 1u);
    const ObjMesh& mesh = *m[0];
    ASSERT_EQ(mesh.m_faces.size(), triangles);
    const double polygon = twiceArea(outline);
    double sum = 0;
    int turnedOver = 0;
    for (const ObjFace& f : mesh.m_faces) {
        const Vec3f a = mesh.m_vertices[size_t(f.vertex[0])], b = mesh.m_vertices[size_t(f.vertex[1])],
                    c = mesh.m_vertices[size_t(f.vertex[2])];
        const double t = cross(a.x, a.y, b.x, b.y, c.x, c.y);
        // A triangle counts as turned over when its sign differs from the polygon's; a zero-area
        // triangle is not counted.
        turnedOver += (t < 0) != (polygon < 0) && t != 0 ? 1 : 0;
        sum += std::fabs(t);
    }
    EXPECT_EQ(turnedOver, 0) << "triangles keep the polygon's winding";
    // Both sides are twice areas, compared with a tolerance relative to the polygon's size.
    EXPECT_NEAR(sum, std::fabs(polygon), 1e-5 * std::fabs(polygon)) << "the triangles cover the area once";

    // Fixed seed, with sample points drawn from the outline's bounding box.
    std::mt19937 rng(3);
    const auto [x0, x1] = std::minmax_element(outline.x.begin(), outline.x.end());
    const auto [y0, y1] = std::minmax_element(outline.y.begin(), outline.y.end());
    std::uniform_real_distribution<double> ux(*x0, *x1), uy(*y0, *y1);
    int wrong = 0;
    for (int s = 0; s < 300; ++s) {
        const double px = ux(rng), py = uy(rng);
        int covering = 0;
        for (const ObjFace& f : mesh.m_faces) {
            const Vec3f a = mesh.m_vertices[size_t(f.vertex[0])], b = mesh.m_vertices[size_t(f.vertex[1])],
                        c = mesh.m_vertices[size_t(f.vertex[2])];
            const double c1 = cross(a.x, a.y, b.x, b.y, px, py), c2 = cross(b.x, b.y, c.x, c.y, px, py),
                         c3 = cross(c.x, c.y, a.x, a.y, px, py);
            // Strict signs on all three sides: the point is inside the triangle for either
            // winding, and points exactly on an edge count as not covered.
            covering += (c1 > 0 && c2 > 0 && c3 > 0) || (c1 < 0 && c2 < 0 && c3 < 0) ? 1 : 0;
        }
        // A point inside must be covered exactly once and a point outside never, so overlaps and
        // gaps both show up.
        wrong += covering != (insideOutline(outline, px, py) ? 1 : 0) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0) << "sample points covered other than once inside and never outside";
}

// A large concave face is cut into corners - 2 triangles inside its outline. The mirrored comb
// faces -z, which the triangulation must handle like +z.
TEST(ObjGroups, LargeConcavePolygonsAreCutIntoTrianglesInsideTheirOutline)
{
    const std::vector<std::pair<const char*, Outline>> rows = {
        {"comb of 1000 teeth", comb(1000)},
        {"mirrored comb (normal -z)", mirrored(comb(1000))},
        {"spiral strip, clockwise", spiral(3000)},
        {"random star", randomStar(2000, 7)},
    };
    // Each row must give corners - 2 triangles; comb(1000) has 4002 corners.
    for (const auto& [name, outline] : rows) {
        SCOPED_TRACE(name);
        expectCutInsideOutline(outline, outline.size() - 2);
    }
}

// A face with a hole written as one face: the outline (counter-clockwise), back to its first
// corner, over to the hole, round the hole (clockwise) and back to the hole's first corner, so
// that the bridge between them is walked both ways. holeFirst starts the face at the hole;
// closed writes the face's first corner once more at its end.
Outline keyhole(int outerCorners, int holeCorners, bool holeFirst, bool closed)
{
    Outline outer, hole, o;
    for (int i = 0; i < outerCorners; ++i) {
        // Radius 5√2 about (5,5) from 45°: with four corners this is the square from (0,0) to
        // (10,10).
        const double a = M_PI / 4 + 2 * M_PI * i / outerCorners;
        outer.add(5 + 5 * std::sqrt(2.0) * std::cos(a), 5 + 5 * std::sqrt(2.0) * std::sin(a));
    }
    for (int i = 0; i < holeCorners; ++i) {
        // The minus sign walks the hole clockwise. With four corners it is the square from (3,3)
        // to (7,7).
        const double a = M_PI / 4 - 2 * M_PI * i / holeCorners;
        hole.add(5 + 2 * std::sqrt(2.0) * std::cos(a), 5 + 2 * std::sqrt(2.0) * std::sin(a));
    }
    auto loop = [&o](const Outline& l) {
        // `i <= size` repeats the loop's first corner at its end, which makes the bridge. Each
        // loop adds size + 1 corners.
        for (std::size_t i = 0; i <= l.size(); ++i)
            o.add(l.x[i % l.size()], l.y[i % l.size()]);
    };
    loop(holeFirst ? hole : outer);
    loop(holeFirst ? outer : hole);
    if (closed)
        o.add(o.x[0], o.y[0]);
    return o;
}

// Small and large faces with a hole are cut along their bridge: the hole stays open, whichever
// end of the bridge the face starts at, and a first corner written again at the end changes
// nothing. (4, 4) is a 10 x 10 square with a 4 x 4 hole.
TEST(ObjGroups, FacesWithAHoleAreCutAlongTheirBridge)
{
    struct Row
    {
        int outer, hole;
        bool closed;
    };
    for (const Row row : {Row{4, 4, false}, Row{6, 4, false}, Row{5, 6, true}, Row{100, 100, false}}) {
        for (const bool holeFirst : {false, true}) {
            const Outline o = keyhole(row.outer, row.hole, holeFirst, row.closed);
            SCOPED_TRACE(std::to_string(o.size()) + " corners" + (holeFirst ? ", hole first" : ""));
            // For (4, 4) the written outline must enclose 100 - 16 = 84, so the bridge walked both
            // ways adds no area.
            EXPECT_NEAR(std::fabs(twiceArea(o)) / 2, row.outer == 4 ? 84.0 : std::fabs(twiceArea(o)) / 2, 1e-9);
            // Outer n and hole m give n + m triangles from n + m + 2 corners. The extra closing
            // corner of a closed face yields none.
            expectCutInsideOutline(o, o.size() - 2 - (row.closed ? 1 : 0));
        }
    }
}

// A regular polygon of `corners` corners on a circle of radius 1 about (cx, cy), counter-clockwise
// from the angle `from`.
Outline regular(int corners, double cx, double cy, double from)
{
    Outline o;
    for (int i = 0; i < corners; ++i) {
        const double a = from + 2 * M_PI * i / corners;
        // Corners on a circle of radius 1 about (cx, cy), in counter-clockwise order.
        o.add(cx + std::cos(a), cy + std::sin(a));
    }
    return o;
}

Outline joined(const Outline& a, const Outline& b)
{
    // The corners of b follow those of a, with no corner added between them.
    Outline o = a;
    for (std::size_t i = 0; i < b.size(); ++i)
        o.add(b.x[i], b.y[i]);
    return o;
}

// Faces that touch themselves at a corner (the outline passes a point twice without crossing
// itself there) are cut into the loops they make at that point: together the triangles cover the
// face's area once, each turning the way the face turns, and none covers a point outside it. The
// areas are the loops' own, by the shoelace formula worked out here.
TEST(ObjGroups, FacesTouchingThemselvesAtACornerAreCutLoopByLoop)
{
    Outline twoTriangles, rotated, twoSquares, slit, threeSquares;
    // (0,0) (2,0) (2,1) and (0,0) (-2,0) (-2,-1): 1 + 1.
    for (const auto& [x, y] : {std::pair{0, 0}, {2, 0}, {2, 1}, {0, 0}, {-2, 0}, {-2, -1}})
        twoTriangles.add(x, y);
    // The same face as twoTriangles with its start moved, so the first corner is inside a loop
    // rather than at the touching point.
    for (const auto& [x, y] : {std::pair{2, 0}, {2, 1}, {0, 0}, {-2, 0}, {-2, -1}, {0, 0}})
        rotated.add(x, y);
    // Unit squares at (0,0)-(1,1) and (1,1)-(2,2): 1 + 1.
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}})
        twoSquares.add(x, y);
    // A 4 x 4 square with a slit from (2,4) down to (2,2), walked there and back: 16.
    for (const auto& [x, y] : {std::pair{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 2}, {2, 4}, {0, 4}})
        slit.add(x, y);
    // Three unit squares corner to corner along the diagonal, written from the middle one: 1 + 1 + 1.
    for (const auto& [x, y] : {std::pair{1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {2, 3}, {2, 2}, {1, 2}, {1, 1},
                               {0, 1}, {0, 0}, {1, 0}})
        threeSquares.add(x, y);
    // Two regular 10-gons of radius 1 about (-1,0) and (1,0), touching at (0,0): each 5 sin 36°.
    Outline right = regular(10, 1, 0, M_PI);
    right.x[0] = right.y[0] = 0;  // exactly the left one's first corner (sin pi is not 0 in doubles)
    const Outline decagons = joined(regular(10, -1, 0, 0), right);

    struct Row
    {
        const char* name;
        // A reference to the local outlines above, which outlive the rows.
        const Outline& outline;
        std::size_t triangles;
        double area;
    };
    const Row rows[] = {
        {"two triangles", twoTriangles, 2, 2.0},
        {"two triangles, first corner inside a loop", rotated, 2, 2.0},
        {"two squares", twoSquares, 4, 2.0},
        {"square with a slit", slit, 3, 16.0},
        {"three squares", threeSquares, 6, 3.0},
        {"two 10-gons", decagons, 16, 10 * std::sin(M_PI / 5)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The written outline is checked against the area worked out by hand before the cut is
        // tested.
        ASSERT_NEAR(std::fabs(twiceArea(row.outline)) / 2, row.area, 1e-6) << "the outline written";
        expectCutInsideOutline(row.outline, row.triangles);
        // The mirrored copy turns the other way and must be cut into the same number of triangles.
        expectCutInsideOutline(mirrored(row.outline), row.triangles);
    }
}

// The work grows as n log n: a face of twice the corners takes a little over twice the steps (a
// quadratic cut would take four times), counted by the triangulation itself, whatever the
// machine's load. A face of 100,000 corners is then cut like any other.
TEST(ObjGroups, CuttingALargePolygonTakesWorkInProportionToItsSize)
{
    // The step counter is global, so only the difference across this one read is counted.
    auto stepsFor = [](const Outline& o, std::size_t& triangles) {
        const std::string text = objFace(o);
        const std::uint64_t before = vrk::polygonTriangulationSteps();
        const Meshes m = readGrouped(text);
        triangles = m.empty() ? 0 : m[0]->m_faces.size();
        return double(vrk::polygonTriangulationSteps() - before);
    };
    const std::vector<std::pair<const char*, std::function<Outline(int)>>> shapes = {
        {"comb", [](int n) { return comb(n / 4); }},
        {"spiral", [](int n) { return spiral(n); }},
        {"random star", [](int n) { return randomStar(n, 11); }},
    };
    for (const auto& [name, make] : shapes) {
        SCOPED_TRACE(name);
        std::size_t t1 = 0, t2 = 0;
        // The comb gets make(4000) → comb(1000), 4002 corners, and make(8000) → 8002. Doubling n
        // log n gives about 2 × (1 + 1 / log2 n), roughly 2.17, so 2.6 allows some slack but not
        // the 4 a quadratic cut would give.
        const double once = stepsFor(make(4000), t1);
        const double twice = stepsFor(make(8000), t2);
        // Zero steps would mean the face never went through the counted triangulation, and the
        // ratio would be meaningless.
        ASSERT_GT(once, 0) << "large faces go through the sweep";
        EXPECT_EQ(t2, make(8000).size() - 2);
        EXPECT_LT(twice / once, 2.6) << once << " steps, then " << twice;
    }
    std::size_t triangles = 0;
    // comb(25000) has 4 × 25000 + 2 = 100,002 corners.
    const Outline big = comb(25000);
    EXPECT_GT(stepsFor(big, triangles), 0);
    EXPECT_EQ(triangles, big.size() - 2);
}

// A read whose work is cancelled (the Cancel button of an import) gives no meshes at all; the same
// file read without a cancel gives its mesh.
TEST(ObjGroups, ACancelledReadGivesNoMeshes)
{
    mxtest::TempRoot root;
    // 20000 pairs of vertices on two lines, joined by 19999 triangles (odd i from 1 while i + 2 <
    // 40000), so the read does real work.
    std::string text = "g strip\n";
    for (int i = 0; i < 20000; ++i)
        text += "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i) + " 1 0\n";
    for (int i = 1; i + 2 < 40000; i += 2)
        text += "f " + std::to_string(i) + " " + std::to_string(i + 2) + " " + std::to_string(i + 1) + "\n";
    const std::string path = root.write("strip.obj", text);
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "not cancelled");
        // The flag is cancelled before the scope is made, so the read finds it cancelled from the
        // start.
        mx::CancelFlag flag;
        if (cancelled)
            flag.cancel();
        mx::CancelScope scope(&flag);
        std::vector<ObjMesh*> raw;
        // The test requires false and an untouched list on cancel, and true with one mesh
        // otherwise.
        EXPECT_EQ(objio::readGroupedObjFile(path, false, raw), !cancelled);
        EXPECT_EQ(raw.size(), cancelled ? 0u : 1u);
        // The caller owns every mesh the reader appended.
        for (ObjMesh* m : raw)
            delete m;
    }
}

// Faces that cross themselves cannot go through the sweep and take the slower way: a Cancel
// made from another thread once the read is under way ends it within half a second, with
// nothing appended to the caller's list (which held a mesh already).
TEST(ObjGroups, ACancelDuringSelfCrossingFacesAnswersSoon)
{
    mxtest::TempRoot root;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // 400 faces of 1000 random points in the unit square, so the faces cross themselves.
    const int corners = 1000, faces = 400;
    std::string text;
    text.reserve(std::size_t(faces) * corners * 40);
    char buf[64];
    for (int f = 0; f < faces; ++f) {
        for (int i = 0; i < corners; ++i) {
            std::snprintf(buf, sizeof buf, "v %.6f %.6f 0\n", u(rng), u(rng));
            text += buf;
        }
        text += "f";
        // Indices -1 to -1000 name the 1000 vertices just written before this face.
        for (int i = 1; i <= corners; ++i)
            text += " " + std::to_string(-i);
        text += "\n";
    }
    const std::string path = root.write("crossing.obj", text);

    mx::CancelFlag flag;
    std::atomic<bool> started{false}, ended{false};
    // Starts true, so a false afterwards can only come from the read itself.
    bool result = true;
    // The list already holds one mesh; after the cancel it must hold exactly that mesh and nothing
    // more.
    ObjMesh* before = new ObjMesh;
    std::vector<ObjMesh*> raw{before};
    std::thread reader([&]() {
        mx::CancelScope scope(&flag);
        started = true;
        result = objio::readGroupedObjFile(path, false, raw);
        ended = true;
    });
    // Waits until the thread has made its cancel scope, then gives the read 200 ms to get under
    // way.
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // If the read had already finished on its own, the cancel would prove nothing, so this is
    // recorded before cancelling.
    const bool endedBeforeCancel = ended;
    const auto t0 = std::chrono::steady_clock::now();
    flag.cancel();
    // After join, `result` and `raw` can be read safely from this thread.
    reader.join();
    const double answer = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_FALSE(endedBeforeCancel) << "the read was still running when cancelled";
    EXPECT_FALSE(result);
    EXPECT_LT(answer, 0.5) << "seconds from the Cancel to the end of the read";
    ASSERT_EQ(raw.size(), 1u) << "nothing appended";
    EXPECT_EQ(raw[0], before);
    delete before;
}
