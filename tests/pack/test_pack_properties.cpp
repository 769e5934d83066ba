// Random small projects packed with the real packer from a copy of the shipped runtime and read
// back with the preview's own bundle reader: whatever the designer's pictures and names, the
// reader accepts the bundle, every file a descriptor names is in it, every item is in it or named
// in the problems, each texture shows its own source's colour, and no descriptor is replaced.
#include "RuntimePackFixture.h"

#include "platform/tavo/Bundle.h"

#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include "support/SeededCheck.h"
#include "platform/os/Reason.h"

#include <cstdlib>
#include <cstring>

using namespace runtimepack;

namespace {

struct Rgb
{
    int r = 0, g = 0, b = 0;
};

std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

/// 27 colours at least 80 apart in one channel: lossy WebP and ETC blocks keep them apart.
Rgb paletteColour(int k)
{
    return Rgb{40 + (k % 3) * 80, 40 + ((k / 3) % 3) * 80, 40 + ((k / 9) % 3) * 80};
}

bool near(const Rgb &a, const Rgb &b)
{
    return std::abs(a.r - b.r) <= 24 && std::abs(a.g - b.g) <= 24 && std::abs(a.b - b.b) <= 24;
}

/// The colour of a decoded picture at (u, v), v counted from the picture's bottom row as the
/// packer's texture coordinates are.
Rgb colourAt(const tavo::Image &img, float u, float v)
{
    const int x = std::min(img.width - 1, std::max(0, static_cast<int>(u * img.width)));
    const int y = std::min(img.height - 1, std::max(0, img.height - 1 - static_cast<int>(v * img.height)));
    const std::uint8_t *p = img.rgba.data() + (static_cast<size_t>(y) * img.width + x) * 4;
    return Rgb{p[0], p[1], p[2]};
}

/// The colour of a picture file's centre (independent of the packer: the preview's decoder).
bool decodeCentre(const std::string &bytes, Rgb &colour)
{
    tavo::Image img;
    if (!tavo::decodeImage(bytes, img) || img.empty())
        return false;
    colour = colourAt(img, 0.5f, 0.5f);
    return true;
}

/// The sources of one random project and the colour each picture file holds.
struct Sources
{
    std::map<std::string, Rgb> colours;  // path -> colour (absent: unreadable or missing)
    int next = 0;
};

class PackPropertyTest : public RuntimePackTest
{
protected:
    void SetUp() override
    {
        RuntimePackTest::SetUp();
        fs::create_directories(root.file("bins"));
        fs::create_symlink(MX_ETCPACK_PATH, root.file("bins/etcpack"));
    }

    /// A solid picture at path (written once: a path keeps its first colour).
    std::string solid(Sources &s, const std::string &relative, int w, int h)
    {
        const std::string path = root.file(relative);
        if (s.colours.count(path))
            return path;
        const Rgb c = paletteColour(s.next++);
        ImageBuffer img;
        img.create(w, h, 4, nullptr);
        for (size_t i = 0; i < img.data.size(); i += 4) {
            img.data[i] = static_cast<unsigned char>(c.b);
            img.data[i + 1] = static_cast<unsigned char>(c.g);
            img.data[i + 2] = static_cast<unsigned char>(c.r);
            img.data[i + 3] = 255;
        }
        fs::create_directories(fs::path(path).parent_path());
        RC_ASSERT(img.imwrite(path));
        s.colours[path] = c;
        return path;
    }

    /// 17 frames of 2000 x 2000 (written once for the whole test); the path of the first.
    std::string bigSeries()
    {
        const std::string first = root.file("big/poster_00000.png");
        if (!fs::exists(first)) {
            fs::create_directories(root.file("big"));
            ImageBuffer img;
            img.create(2000, 2000, 4, nullptr);
            for (std::size_t i = 0; i < img.data.size(); i += 4)
                img.data[i] = img.data[i + 3] = 255;
            for (int j = 0; j < 17; ++j)
                RC_ASSERT(img.imwrite(root.file("big/poster_" + PackController::frameFileName("", j).substr(1) + ".png")));
        }
        return first;
    }

    std::string broken(const std::string &relative)
    {
        return root.write(relative, "\x89PNG\r\n\x1a\n but nothing after the signature");
    }

    void clearProject()
    {
        for (Item *item : holder->m_lst_items)
            delete item;
        holder->m_lst_items.clear();
        PackController::clearProblems();
    }
};

/// What fcopy/ gives as the avatar mesh, read by the preview beside the listed meshes.
enum class Avatar
{
    None,
    Valid,         ///< one triangle
    TooManyVerts,  ///< declares more vertices than the preview reads (small on disk)
    TooManyShapes, ///< one triangle with more blend shapes than a drawcall may have
};

/// An avatar mesh (.json, .bin) of one dynamic drawcall "body" of `vertices` vertices, the
/// first three real, and `shapes` blend shapes.
std::pair<std::string, std::string> avatarMesh(long long vertices, int shapes)
{
    std::string bin(48, '\0');
    const std::int16_t pn[9] = {0, 0, 0, 32767, 0, 0, 0, 32767, 0};
    const float st[6] = {0, 0, 1, 0, 0, 1};
    const std::uint16_t ebo[3] = {0, 1, 2};
    std::memcpy(&bin[0], pn, sizeof pn);
    std::memcpy(&bin[18], st, sizeof st);
    std::memcpy(&bin[42], ebo, sizeof ebo);
    const std::string json = "{\"ofs_vbo_dyn\":[0,18],\"ofs_vbo_static\":[18,24],\"ofs_ebo\":[42,6],\"drawcalls\":[{"
                             "\"name\":\"body\",\"vert_count\":" + std::to_string(vertices)
                             + ",\"dyn_ebo_count\":1,\"is_dynamic\":1,\"ofs_PN\":0,\"ofs_st\":0,\"ofs_ebo\":0,"
                               "\"scales\":[1,1,1],\"p_bs_padd_ranges\":0,\"bs_count\":" + std::to_string(shapes) + "}]}";
    return {json, bin};
}

/// Which 2D pictures a random item uses.
enum class Picture
{
    Series,        ///< 1 to 3 numbered frames
    BrokenFrame,   ///< a series with one unreadable frame in the middle
    Single,        ///< one picture whose name is not a numbered frame
    Missing,       ///< a numbered series whose first frame is missing
    Unreadable,    ///< one picture that is no image
};

} // namespace

TEST_F(PackPropertyTest, EveryItemReachesTheBundleWithItsOwnPicturesOrIsNamed)
{
    int run = 0;
    const auto property = [&] {
        clearProject();
        const std::string tag = "c" + std::to_string(++run) + "/";
        Sources sources;
        holder->m_projectType = ProjectType_2D3D;
        holder->m_textureFormat = *rc::gen::inRange(0, 2);

        struct Flat
        {
            std::string name;
            std::vector<std::string> readableFrames;
        };
        std::vector<Flat> flat;
        std::set<std::string> used;
        auto uniqueName = [&used](std::string name) {
            while (!used.insert(name).second)
                name += "x";
            return name;
        };
        const std::vector<std::string> namePool = {"sticker", "materials", "globals", "anim", "logo"};
        const std::vector<std::string> dirs = {"red", "blue"};

        // 2D items.
        const int n2d = *rc::gen::inRange(0, 4);
        for (int i = 0; i < n2d; ++i) {
            const Picture kind = *rc::gen::element(Picture::Series, Picture::BrokenFrame, Picture::Single,
                                                   Picture::Missing, Picture::Unreadable);
            const std::string dir = tag + "art/" + *rc::gen::elementOf(dirs) + "/";
            const int w = *rc::gen::inRange(3, 40), h = *rc::gen::inRange(3, 40);
            Flat item{uniqueName(*rc::gen::elementOf(namePool)), {}};
            std::string texPath;
            if (kind == Picture::Series || kind == Picture::BrokenFrame) {
                const int frames = kind == Picture::BrokenFrame ? 3 : *rc::gen::inRange(1, 4);
                const std::string prefix = dir + "anim" + std::to_string(i) + "_";
                for (int j = 0; j < frames; ++j) {
                    const std::string rel = prefix + PackController::frameFileName("", j).substr(1) + ".png";
                    if (kind == Picture::BrokenFrame && j == 1) {
                        broken(rel);
                        continue;
                    }
                    item.readableFrames.push_back(solid(sources, rel, w, h));
                }
                texPath = root.file(prefix + "00000.png");
            } else if (kind == Picture::Single) {
                texPath = solid(sources, dir + *rc::gen::element<std::string>("logo", "my_logo", "diffuse") + ".png", w, h);
                item.readableFrames.push_back(texPath);
            } else if (kind == Picture::Missing) {
                texPath = root.file(dir + "gone_00000.png");
            } else {
                texPath = broken(dir + "notapicture.png");
            }
            add2d(item.name, texPath, static_cast<float>(i));
            flat.push_back(item);
        }

        // A group whose first member has no picture.
        std::string groupName;
        if (*rc::gen::arbitrary<bool>()) {
            groupName = uniqueName("group");
            Item_2d *group = add2d(groupName, solid(sources, tag + "art/red/group_00000.png", 8, 8), 10.0f);
            Item_2d *first = add2d(uniqueName("first"), root.file(tag + "art/red/none_00000.png"), 11.0f);
            Item_2d *second = add2d(uniqueName("second"), solid(sources, tag + "art/blue/diffuse.png", 9, 5), 12.0f);
            group->setNodeType(Item2dNodeType_group);
            first->setNodeType(Item2dNodeType_member);
            second->setNodeType(Item2dNodeType_member);
            group->m_children = {first};
            first->m_children = {second};
            second->m_children = {group};
            first->m_parent = group;
            second->m_parent = group;
            flat.push_back({group->getName(), {root.file(tag + "art/red/group_00000.png")}});
            flat.push_back({first->getName(), {}});
            flat.push_back({second->getName(), {root.file(tag + "art/blue/diffuse.png")}});
        }

        // AR items: textures of one base name in two folders, some of odd sizes.
        std::vector<std::pair<std::string, std::string>> ars;  // name, texture
        const int nAr = *rc::gen::inRange(0, 3);
        for (int i = 0; i < nAr; ++i) {
            const std::string tex = solid(sources, tag + "art/" + *rc::gen::elementOf(dirs) + "/diffuse.png",
                                          *rc::gen::element(16, 13), *rc::gen::element(8, 7));
            const std::string name = uniqueName("mask");
            addAr(name, tex, static_cast<float>(i));
            ars.emplace_back(name, tex);
        }

        // FBX rows: the clothes file in a folder of its own with its material picture, the
        // albedo parameter from a picture of the same base name; the row names include a
        // descriptor's name.
        std::vector<std::pair<std::string, std::string>> fbxRows;  // file row name, folder
        if (*rc::gen::arbitrary<bool>()) {
            RC_ASSERT(holder->parseTemplate());
            for (const std::string &dir : dirs) {
                if (*rc::gen::arbitrary<bool>())
                    continue;
                const std::string folder = tag + "fbx/" + dir + "/";
                fs::create_directories(root.file(folder));
                fs::copy_file(kClothesFbx, root.file(folder + "clothes.fbx"));
                solid(sources, folder + "shirt.png", 16, 16);
                // Row names include a descriptor's and the pictures' own (shirt.png of the
                // material, diffuse.png of the albedo): a mesh's .bin and .json never share a file
                // with a picture.
                const std::string key = uniqueName(
                    *rc::gen::element<std::string>("clothes", "materials", "meshes", "shirt", "diffuse"));
                Item_3d *file = importFbx(root.file(folder + "clothes.fbx"), key,
                                          solid(sources, tag + "art/" + dir + "/diffuse.png", 12, 12));
                for (Item *row : file->m_children)
                    row->setName(uniqueName(row->getName() + dir));
                fbxRows.emplace_back(key, folder);
            }
        }
        // A mesh row of an OBJ file: the animations bound to it make it a mesh file of its own.
        std::vector<std::string> boundRows;  // rows an animation may be bound to
        for (const auto &row : fbxRows)
            boundRows.push_back(row.first);
        if (*rc::gen::arbitrary<bool>()) {
            Item_3d *hat = addFileRow(uniqueName(*rc::gen::element<std::string>("hat", "wave", "shirt")), "");
            addSubMesh(uniqueName("hat_mesh"), hat, pack3dtest::makeStrip(*rc::gen::inRange(2, 8)));
            boundRows.push_back(hat->getName());
        }
        // Animations bound to a mesh row, named like the rows and pictures beside them.
        std::vector<std::string> animations;
        if (!boundRows.empty()) {
            const int nAnim = *rc::gen::inRange(0, 3);
            for (int i = 0; i < nAnim; ++i) {
                auto *anim = new Item_anim();
                anim->setType(ItemType_anim);
                anim->setName(uniqueName(*rc::gen::element<std::string>("wave", "shirt", "diffuse", "clothes", "hat")));
                anim->m_itemMesh = *rc::gen::elementOf(boundRows);
                const int bones = *rc::gen::inRange(1, 3), frames = *rc::gen::inRange(1, 4);
                const std::size_t keys = static_cast<std::size_t>(bones) * frames;
                anim->m_boneCount = bones;
                anim->m_frameCount = frames;
                anim->m_keyMatrices.assign(keys * 12, 0.25f);
                anim->m_halfKeys.assign(keys * 8, 0x3C00);
                anim->m_localMatrices.assign(keys * 16, 1.0f);
                holder->m_lst_items.push_back(anim);
                animations.push_back(anim->getName());
            }
        }

        // fcopy/: a script of the user's own and now and then the avatar mesh, within or beyond
        // the preview's mesh limits (the vertex row declares its count: a few bytes on disk).
        const std::string fcopy = "Projects/demo/fcopy/";
        fs::remove_all(root.file(fcopy));
        const bool ownScript = *rc::gen::arbitrary<bool>();
        const std::string scriptText = "// " + tag + "\nvoid main() {}\n";
        if (ownScript)
            root.write(fcopy + "extra.glsl", scriptText);
        // Files of the user's own: long strings, a script naming files the bundle lacks (code, not
        // a descriptor), a folder of notes.
        std::vector<std::string> ownFiles;
        if (*rc::gen::arbitrary<bool>()) {
            const std::size_t length = *rc::gen::element<std::size_t>(0, 100, 40000);
            root.write(fcopy + "notes.json", "{\"text\":\"" + std::string(length, 'x') + "\",\"pic\":\"gone.png\"}");
            root.write(fcopy + "user.js", "var s = '" + std::string(length, 'y') + "'; load('missing.webp');\n");
            for (int i = *rc::gen::inRange(0, 4); i > 0; --i)
                root.write(fcopy + "notes/n" + std::to_string(i) + ".txt", tag);
            ownFiles = {"notes.json", "user.js"};
        }
        const Avatar avatar = *rc::gen::weightedElement<Avatar>(
            {{6, Avatar::None}, {2, Avatar::Valid}, {1, Avatar::TooManyVerts}, {1, Avatar::TooManyShapes}});
        if (avatar != Avatar::None) {
            const auto mesh = avatarMesh(avatar == Avatar::TooManyVerts ? tavo::kMaxVertices + 1 : 3,
                                         avatar == Avatar::TooManyShapes ? static_cast<int>(tavo::kMaxShapes) + 1 : 0);
            root.write(fcopy + "avatar.json", mesh.first);
            root.write(fcopy + "avatar.bin", mesh.second);
            // The preview reads the avatar beside a mesh list; the FBX rows bring one.
            if (fbxRows.empty())
                root.write(fcopy + "meshes.json", "{\"meshes\":[]}");
        }
        RC_PRE(!holder->m_lst_items.empty());

        PackResult result;
        const bool packed = PackController::pack(PackType_Auto, true, "demo", &result);
        // Only a bundle the preview could not load stops the pack, and the reason names the item
        // and the limit; nothing is left to ship.
        if (avatar == Avatar::TooManyVerts || avatar == Avatar::TooManyShapes) {
            RC_ASSERT(!packed);
            const std::string why = mx::plainText(result.error.toStdString());
            RC_LOG() << why << "\n";
            RC_ASSERT(why.find("avatar") != std::string::npos);
            RC_ASSERT(why.find(std::to_string(avatar == Avatar::TooManyVerts ? tavo::kMaxVertices : tavo::kMaxShapes))
                      != std::string::npos);
            RC_ASSERT(!fs::exists(root.file("Projects/demo/build/iOS/demo_debug.bundle")));
            RC_ASSERT(!fs::exists(root.file("Projects/demo/zip/demo.zip")));
            return;
        }
        RC_ASSERT(packed);
        const std::string problems = PackController::problems().join("\n").toStdString();
        auto named = [&problems](const std::string &name) { return problems.find(name) != std::string::npos; };

        // The preview reads the bundle.
        const std::string zipBytes = mxtest::TempRoot::read(root.file("Projects/demo/zip/demo.zip"));
        std::string error;
        const std::unique_ptr<tavo::Bundle> read = tavo::readBundle(zipBytes.data(), zipBytes.size(), error);
        RC_ASSERT(read != nullptr);
        const Bundle files = openZip(root.file("Projects/demo/zip/demo.zip"));
        for (const std::string &own : ownFiles)
            RC_ASSERT(files.has(own));
        for (const auto &ref : files.namedFiles(ownFiles)) {
            RC_LOG() << ref.first << " names " << ref.second << "\n";
            RC_ASSERT(files.has(ref.second));
        }

        // Every 2D item is a node showing its own readable frames, or is named.
        for (const Flat &item : flat) {
            const tavo::Node2d *node = nullptr;
            for (const tavo::Node2d &n : read->nodes)
                if (n.name == item.name)
                    node = &n;
            if (item.readableFrames.empty()) {
                RC_ASSERT(node == nullptr);
                RC_ASSERT(named(item.name));
                continue;
            }
            RC_ASSERT(node != nullptr);
            RC_ASSERT(node->frames.size() == item.readableFrames.size());
            for (size_t j = 0; j < node->frames.size(); ++j) {
                const tavo::TexFrame &f = node->frames[j];
                const tavo::Image *atlas = read->image(read->atlases2d.at(static_cast<size_t>(f.atlas)));
                RC_ASSERT(atlas != nullptr);
                const Rgb got = colourAt(*atlas, (f.vt[0] + f.vt[2]) / 2, (f.vt[1] + f.vt[5]) / 2);
                RC_LOG() << item.name << " frame " << j << " shows " << got << " of "
                         << sources.colours[item.readableFrames[j]] << "\n";
                RC_ASSERT(near(got, sources.colours[item.readableFrames[j]]));
            }
            if (item.name == groupName)
                RC_ASSERT(node->nodeType == Item2dNodeType_group && node->root == -1);
        }

        // Every AR item shows its own texture.
        for (const auto &ar : ars) {
            const tavo::Node2d *node = nullptr;
            for (const tavo::Node2d &n : read->nodes)
                if (n.name == ar.first + "_ar")
                    node = &n;
            RC_ASSERT(node != nullptr);
            Rgb got;
            RC_ASSERT(decodeCentre(files.files.at(node->path), got));
            RC_ASSERT(near(got, sources.colours[ar.second]));
        }

        // Every FBX row is a mesh file whose parts show its own material picture, or is named;
        // each albedo parameter names its own picture.
        if (!fbxRows.empty()) {
            rapidjson::Document materials;
            RC_ASSERT(mx::parseJson(files.files.at("materials.json"), materials));
            RC_ASSERT(materials.IsObject() && !materials.HasMember("drawcalls"));
            for (const auto &row : fbxRows) {
                const bool reserved = PackController::isReservedName(row.first);
                bool meshes = false;
                for (const tavo::Mesh &m : read->meshes) {
                    if (m.file != row.first)
                        continue;
                    meshes = true;
                    RC_ASSERT(!m.texture.empty());
                    Rgb got;
                    RC_ASSERT(decodeCentre(files.files.at(m.texture), got));
                    RC_ASSERT(near(got, sources.colours[root.file(row.second + "shirt.png")]));
                }
                RC_ASSERT(meshes != reserved);
                if (reserved)
                    RC_ASSERT(named(row.first));
            }
            for (Item *item : holder->m_lst_items) {
                auto *row = dynamic_cast<Item_3d *>(item);
                // (the rows of the clothes file: the OBJ mesh row has no albedo parameter)
                if (!row || row->getNodeType() != Item3dNodeType_subMesh || row->m_fbxName.empty())
                    continue;
                RC_ASSERT(materials.HasMember(row->getName().c_str()));
                const auto &entry = materials[row->getName().c_str()];
                RC_ASSERT(entry.HasMember("tex_albedo"));
                RC_ASSERT(entry["tex_albedo"].IsString());
                for (const TemplateParam &p : row->m_params)
                    if (p.m_paramName == "tex_albedo") {
                        Rgb got;
                        RC_ASSERT(decodeCentre(files.files.at(entry["tex_albedo"].GetString()), got));
                        RC_ASSERT(near(got, sources.colours[p.m_texPath]));
                    }
            }
        }

        // Every animation plays in the preview, or is named; the user's script and avatar are
        // read as they were given.
        for (const std::string &name : animations) {
            bool found = false;
            for (const tavo::Animation &a : read->animations)
                found = found || a.name == name;
            RC_LOG() << "animation " << name << (found ? " read" : " not read") << "\n";
            RC_ASSERT(found || named(name));
        }
        if (ownScript) {
            RC_ASSERT(read->texts.count("extra.glsl") == 1);
            RC_ASSERT(read->texts.at("extra.glsl") == scriptText);
        }
        if (avatar == Avatar::Valid) {
            bool body = false;
            for (const tavo::Mesh &m : read->meshes)
                body = body || (m.file == "avatar" && m.name == "body" && m.indices.size() == 3);
            RC_ASSERT(body);
        }

        // The descriptors hold what their names say.
        rapidjson::Document doc;
        if (files.has("2d_desc.json"))
            RC_ASSERT(mx::parseJson(files.files.at("2d_desc.json"), doc) && doc.IsArray());
        if (files.has("meshes.json"))
            RC_ASSERT(mx::parseJson(files.files.at("meshes.json"), doc) && doc.IsObject() && doc.HasMember("meshes"));
        if (files.has("globals.json"))
            RC_ASSERT(mx::parseJson(files.files.at("globals.json"), doc) && doc.IsObject() && !doc.HasMember("drawcalls"));
    };

    // Each case packs and zips a project of small pictures (about a second under the sanitizers).
    mxtest::checkSeeded("PackPropertyTest/EveryItemReachesTheBundle", property, 27, 30, 10);
}

// A series large and long enough that its atlases cross the preview's pixels for a whole bundle
// (17 frames of 2000 x 2000) beside an ordinary item: the pack stops before zipping, names the
// series and the limit, and leaves nothing to ship. One such pack costs more than all the small
// random projects together, so it is packed once, here.
TEST_F(PackPropertyTest, APackPastThePreviewsPixelsFailsNamingTheSeries)
{
    holder->m_projectType = ProjectType_2D3D;
    Sources sources;
    add2d("sticker", solid(sources, "art/sticker.png", 12, 12), 0.0f);
    add2d("poster", bigSeries(), 20.0f);
    PackResult result;
    EXPECT_FALSE(PackController::pack(PackType_Auto, true, "demo", &result));
    const std::string why = mx::plainText(result.error.toStdString());
    EXPECT_NE(why.find("poster"), std::string::npos) << why;
    EXPECT_NE(why.find(std::to_string(tavo::kMaxBundlePixels) + " pixels"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/build/iOS/demo_debug.bundle")));
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/zip/demo.zip")));
}

/// Meshes that take much decoded but pack into a small zip (here an avatar whose file is mostly
/// zeros): the preview measures them against the zipped bundle's own size, so only the zip tells.
TEST_F(PackPropertyTest, MeshesTakingMoreThanTheZippedBundleAllowsFailThePack)
{
    holder->m_projectType = ProjectType_2D3D;
    Sources sources;
    add2d("sticker", solid(sources, "art/sticker.png", 12, 12), 0.0f);
    auto mesh = avatarMesh(1000000, 0);
    mesh.second.append(std::size_t(8) << 20, '\0');
    root.write("Projects/demo/fcopy/avatar.json", mesh.first);
    root.write("Projects/demo/fcopy/avatar.bin", mesh.second);
    root.write("Projects/demo/fcopy/meshes.json", "{\"meshes\":[]}");
    PackResult result;
    EXPECT_FALSE(PackController::pack(PackType_Auto, true, "demo", &result));
    const std::string why = mx::plainText(result.error.toStdString());
    // The preview's own reason: told by the zip's size (the files are well within the ratio).
    EXPECT_NE(why.find(std::to_string(tavo::kDecodedPerBundleByte) + " times the bundle's"), std::string::npos) << why;
    EXPECT_NE(why.find("avatar"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/build/iOS/demo_debug.bundle")));
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/zip/demo.zip")));

    // A small avatar beside the same sticker is within every limit and packs.
    root.write("Projects/demo/fcopy/avatar.bin", avatarMesh(3, 0).second);
    root.write("Projects/demo/fcopy/avatar.json", avatarMesh(3, 0).first);
    EXPECT_TRUE(PackController::pack(PackType_Auto, true, "demo", &result)) << result.error.toStdString();
}
