// Random small projects packed with the real packer from a copy of the shipped runtime and read
// back with the preview's own bundle reader: whatever the designer's pictures and names, the
// reader accepts the bundle, every file a descriptor names is in it, every item is in it or named
// in the problems, each texture shows its own source's colour, and no descriptor is replaced.
#include "RuntimePackFixture.h"

#include "platform/tavo/Bundle.h"

#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include "support/SeededCheck.h"
#include "support/WordIn.h"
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

const char *const kPictureNames[] = {"Picture::Series", "Picture::BrokenFrame", "Picture::Single", "Picture::Missing",
                                     "Picture::Unreadable"};
const char *const kAvatarNames[] = {"Avatar::None", "Avatar::Valid", "Avatar::TooManyVerts", "Avatar::TooManyShapes"};

/// A 2D item: its pictures and the name it asks for (a later item of a name taken gets "x" added).
struct FlatSpec
{
    Picture kind = Picture::Series;
    std::string name;
    std::string dir;     ///< "red" or "blue"
    int w = 3, h = 3;
    int frames = 1;      ///< of a series
    std::string single;  ///< the base name of a single picture
};

/// An AR item's texture: diffuse.png of a folder.
struct ArSpec
{
    std::string dir;
    int w = 16, h = 8;
};

/// An FBX file row of the clothes file, copied into a folder of its own.
struct FbxSpec
{
    std::string dir;
    std::string name;
};

/// An animation bound to a mesh row (an FBX row, then the OBJ row): a held pose of bones x frames.
struct AnimSpec
{
    std::string name;
    int mesh = 0;
    int bones = 1, frames = 1;
};

/// One random project, as the generator drew it; a failing one is printed as a row of the
/// regression table below.
struct ProjectSpec
{
    int textureFormat = 0;
    std::vector<FlatSpec> flat;
    bool group = false;
    std::vector<ArSpec> ars;
    std::vector<FbxSpec> fbx;
    std::string hat;  ///< the OBJ file row's name (none when empty)
    int hatStrip = 4;
    std::vector<AnimSpec> animations;
    bool ownScript = false;
    bool ownFiles = false;
    std::size_t ownLength = 0;
    int notes = 0;
    std::size_t compressible = 0;  ///< bytes of a script of one letter in fcopy/ (none when 0)
    Avatar avatar = Avatar::None;
};

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

std::ostream &operator<<(std::ostream &os, const ProjectSpec &p)
{
    os << "{" << p.textureFormat << ", {";
    for (const FlatSpec &f : p.flat)
        os << "{" << kPictureNames[int(f.kind)] << ", " << quoted(f.name) << ", " << quoted(f.dir) << ", " << f.w << ", "
           << f.h << ", " << f.frames << ", " << quoted(f.single) << "}, ";
    os << "}, " << (p.group ? "true" : "false") << ", {";
    for (const ArSpec &a : p.ars)
        os << "{" << quoted(a.dir) << ", " << a.w << ", " << a.h << "}, ";
    os << "}, {";
    for (const FbxSpec &f : p.fbx)
        os << "{" << quoted(f.dir) << ", " << quoted(f.name) << "}, ";
    os << "}, " << quoted(p.hat) << ", " << p.hatStrip << ", {";
    for (const AnimSpec &a : p.animations)
        os << "{" << quoted(a.name) << ", " << a.mesh << ", " << a.bones << ", " << a.frames << "}, ";
    os << "}, " << (p.ownScript ? "true" : "false") << ", " << (p.ownFiles ? "true" : "false") << ", " << p.ownLength
       << ", " << p.notes << ", " << p.compressible << ", " << kAvatarNames[int(p.avatar)] << "}";
    return os;
}

/// Names an item may ask for: ordinary ones, the pictures' and the rows' own, and the bundle's own
/// file names.
rc::Gen<std::string> itemName(std::vector<std::string> ordinary)
{
    for (const std::string &reserved : PackController::reservedNames())
        ordinary.push_back(reserved);
    return rc::gen::elementOf(ordinary);
}

rc::Gen<ProjectSpec> genProject()
{
    return rc::gen::exec([] {
        ProjectSpec p;
        p.textureFormat = *rc::gen::inRange(0, 2);
        const std::vector<std::string> dirs = {"red", "blue"};
        const int n2d = *rc::gen::inRange(0, 4);
        for (int i = 0; i < n2d; ++i) {
            FlatSpec f;
            f.kind = *rc::gen::element(Picture::Series, Picture::BrokenFrame, Picture::Single, Picture::Missing,
                                       Picture::Unreadable);
            f.name = *itemName({"sticker", "logo"});
            f.dir = *rc::gen::elementOf(dirs);
            f.w = *rc::gen::inRange(3, 40);
            f.h = *rc::gen::inRange(3, 40);
            f.frames = f.kind == Picture::BrokenFrame ? 3 : *rc::gen::inRange(1, 4);
            f.single = *rc::gen::element<std::string>("logo", "my_logo", "diffuse");
            p.flat.push_back(f);
        }
        p.group = *rc::gen::arbitrary<bool>();
        const int nAr = *rc::gen::inRange(0, 3);
        for (int i = 0; i < nAr; ++i)
            p.ars.push_back({*rc::gen::elementOf(dirs), *rc::gen::element(16, 13), *rc::gen::element(8, 7)});
        if (*rc::gen::arbitrary<bool>()) {
            for (const std::string &dir : dirs)
                if (*rc::gen::arbitrary<bool>())
                    p.fbx.push_back({dir, *itemName({"clothes", "shirt", "diffuse"})});
        }
        if (*rc::gen::arbitrary<bool>()) {
            p.hat = *itemName({"hat", "wave", "shirt"});
            p.hatStrip = *rc::gen::inRange(2, 8);
        }
        const int meshes = static_cast<int>(p.fbx.size()) + (p.hat.empty() ? 0 : 1);
        if (meshes > 0) {
            const int nAnim = *rc::gen::inRange(0, 3);
            for (int i = 0; i < nAnim; ++i) {
                AnimSpec a;
                a.name = *itemName({"wave", "shirt", "diffuse", "clothes", "hat"});
                a.mesh = *rc::gen::inRange(0, meshes);
                // Held poses zip to almost nothing, however long.
                const auto size = *rc::gen::weightedElement<std::pair<int, int>>(
                    {{12, {0, 0}}, {2, {60, 300}}, {1, {60, 1200}}, {1, {200, 3000}}});
                a.bones = size.first ? size.first : *rc::gen::inRange(1, 3);
                a.frames = size.second ? size.second : *rc::gen::inRange(1, 4);
                p.animations.push_back(a);
            }
        }
        p.ownScript = *rc::gen::arbitrary<bool>();
        p.ownFiles = *rc::gen::arbitrary<bool>();
        if (p.ownFiles) {
            p.ownLength = *rc::gen::element<std::size_t>(0, 100, 40000);
            p.notes = *rc::gen::inRange(0, 4);
        }
        p.compressible = *rc::gen::weightedElement<std::size_t>({{4, 0}, {1, 40000}, {1, std::size_t(1) << 20}});
        p.avatar = *rc::gen::weightedElement<Avatar>(
            {{6, Avatar::None}, {2, Avatar::Valid}, {1, Avatar::TooManyVerts}, {1, Avatar::TooManyShapes}});
        return p;
    });
}

} // namespace

class PackPropertyCheck : public PackPropertyTest
{
protected:
    /// Builds the project of p in folder tag, packs it and checks the bundle (RC_ASSERT).
    void packAndCheck(const ProjectSpec &p, const std::string &tag)
    {
        clearProject();
        Sources sources;
        holder->m_projectType = ProjectType_2D3D;
        holder->m_textureFormat = p.textureFormat;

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

        // 2D items.
        for (std::size_t i = 0; i < p.flat.size(); ++i) {
            const FlatSpec &spec = p.flat[i];
            const std::string dir = tag + "art/" + spec.dir + "/";
            Flat item{uniqueName(spec.name), {}};
            std::string texPath;
            if (spec.kind == Picture::Series || spec.kind == Picture::BrokenFrame) {
                const std::string prefix = dir + "anim" + std::to_string(i) + "_";
                for (int j = 0; j < spec.frames; ++j) {
                    const std::string rel = prefix + PackController::frameFileName("", j).substr(1) + ".png";
                    if (spec.kind == Picture::BrokenFrame && j == 1) {
                        broken(rel);
                        continue;
                    }
                    item.readableFrames.push_back(solid(sources, rel, spec.w, spec.h));
                }
                texPath = root.file(prefix + "00000.png");
            } else if (spec.kind == Picture::Single) {
                texPath = solid(sources, dir + spec.single + ".png", spec.w, spec.h);
                item.readableFrames.push_back(texPath);
            } else if (spec.kind == Picture::Missing) {
                texPath = root.file(dir + "gone_00000.png");
            } else {
                texPath = broken(dir + "notapicture.png");
            }
            add2d(item.name, texPath, static_cast<float>(i));
            flat.push_back(item);
        }

        // A group whose first member has no picture.
        std::string groupName;
        if (p.group) {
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
        for (std::size_t i = 0; i < p.ars.size(); ++i) {
            const std::string tex = solid(sources, tag + "art/" + p.ars[i].dir + "/diffuse.png", p.ars[i].w, p.ars[i].h);
            const std::string name = uniqueName("mask");
            addAr(name, tex, static_cast<float>(i));
            ars.emplace_back(name, tex);
        }

        // FBX rows: the clothes file in a folder of its own with its material picture, the
        // albedo parameter from a picture of the same base name; the row names include a
        // descriptor's and the pictures' own (shirt.png of the material, diffuse.png of the
        // albedo): a mesh's .bin and .json never share a file with a picture.
        std::vector<std::pair<std::string, std::string>> fbxRows;  // file row name, folder
        std::map<std::string, std::set<std::string>> fbxParts;     // file row name -> its parts' meshes
        if (!p.fbx.empty())
            RC_ASSERT(holder->parseTemplate());
        for (const FbxSpec &spec : p.fbx) {
            const std::string folder = tag + "fbx/" + spec.dir + "/";
            fs::create_directories(root.file(folder));
            fs::copy_file(kClothesFbx, root.file(folder + "clothes.fbx"), fs::copy_options::overwrite_existing);
            solid(sources, folder + "shirt.png", 16, 16);
            const std::string key = uniqueName(spec.name);
            Item_3d *file = importFbx(root.file(folder + "clothes.fbx"), key,
                                      solid(sources, tag + "art/" + spec.dir + "/diffuse.png", 12, 12));
            for (Item *row : file->m_children) {
                row->setName(uniqueName(row->getName() + spec.dir));
                fbxParts[key].insert(static_cast<Item_3d *>(row)->m_mesh->getName());
            }
            fbxRows.emplace_back(key, folder);
        }
        // A mesh row of an OBJ file: the animations bound to it make it a mesh file of its own.
        std::vector<std::string> boundRows;  // rows an animation may be bound to
        for (const auto &row : fbxRows)
            boundRows.push_back(row.first);
        std::string hatName, hatPart;
        if (!p.hat.empty()) {
            Item_3d *hat = addFileRow(uniqueName(p.hat), "");
            hatPart = addSubMesh(uniqueName("hat_mesh"), hat, pack3dtest::makeStrip(p.hatStrip))->getName();
            hatName = hat->getName();
            boundRows.push_back(hatName);
        }
        // Animations bound to a mesh row, named like the rows and pictures beside them: held poses.
        std::vector<std::pair<std::string, std::string>> animations;  // name, bound mesh
        for (const AnimSpec &spec : p.animations) {
            RC_PRE(spec.mesh >= 0 && spec.mesh < static_cast<int>(boundRows.size()));
            auto *anim = new Item_anim();
            anim->setType(ItemType_anim);
            anim->setName(uniqueName(spec.name));
            anim->m_itemMesh = boundRows[static_cast<std::size_t>(spec.mesh)];
            const std::size_t keys = static_cast<std::size_t>(spec.bones) * static_cast<std::size_t>(spec.frames);
            anim->m_boneCount = spec.bones;
            anim->m_frameCount = spec.frames;
            anim->m_keyMatrices.assign(keys * 12, 0.25f);
            anim->m_halfKeys.assign(keys * 8, 0x3C00);
            anim->m_localMatrices.assign(keys * 16, 1.0f);
            holder->m_lst_items.push_back(anim);
            animations.emplace_back(anim->getName(), anim->m_itemMesh);
        }

        // fcopy/: a script of the user's own and now and then the avatar mesh, within or beyond
        // the preview's mesh limits (the vertex row declares its count: a few bytes on disk).
        const std::string fcopy = "Projects/demo/fcopy/";
        fs::remove_all(root.file(fcopy));
        const std::string scriptText = "// " + tag + "\nvoid main() {}\n";
        if (p.ownScript)
            root.write(fcopy + "extra.glsl", scriptText);
        // Files of the user's own: long strings, a script naming files the bundle lacks (code, not
        // a descriptor), a folder of notes; a script of one letter that zips to nothing.
        std::vector<std::string> ownFiles;
        if (p.ownFiles) {
            root.write(fcopy + "notes.json", "{\"text\":\"" + std::string(p.ownLength, 'x') + "\",\"pic\":\"gone.png\"}");
            root.write(fcopy + "user.js", "var s = '" + std::string(p.ownLength, 'y') + "'; load('missing.webp');\n");
            for (int i = p.notes; i > 0; --i)
                root.write(fcopy + "notes/n" + std::to_string(i) + ".txt", tag);
            ownFiles = {"notes.json", "user.js"};
        }
        const std::string oneLetter = "var t = '" + std::string(p.compressible, 'z') + "';\n";
        if (p.compressible > 0)
            root.write(fcopy + "letters.js", oneLetter);
        if (p.avatar != Avatar::None) {
            const auto mesh = avatarMesh(p.avatar == Avatar::TooManyVerts ? tavo::kMaxVertices + 1 : 3,
                                         p.avatar == Avatar::TooManyShapes ? static_cast<int>(tavo::kMaxShapes) + 1 : 0);
            root.write(fcopy + "avatar.json", mesh.first);
            root.write(fcopy + "avatar.bin", mesh.second);
            // The preview reads the avatar beside a mesh list; the FBX rows bring one.
            if (fbxRows.empty() && hatName.empty())
                root.write(fcopy + "meshes.json", "{\"meshes\":[]}");
        }
        RC_PRE(!holder->m_lst_items.empty());

        PackResult result;
        const bool packed = PackController::pack(PackType_Auto, true, "demo", &result);
        // Only a bundle the preview could not load stops the pack, and the reason names the item
        // and the limit; nothing is left to ship.
        if (p.avatar == Avatar::TooManyVerts || p.avatar == Avatar::TooManyShapes) {
            RC_ASSERT(!packed);
            const std::string why = mx::plainText(result.error.toStdString());
            RC_LOG() << why << "\n";
            RC_ASSERT(why.find("avatar") != std::string::npos);
            RC_ASSERT(why.find(std::to_string(p.avatar == Avatar::TooManyVerts ? tavo::kMaxVertices : tavo::kMaxShapes))
                      != std::string::npos);
            RC_ASSERT(!fs::exists(root.file("Projects/demo/build/iOS/demo_debug.bundle")));
            RC_ASSERT(!fs::exists(root.file("Projects/demo/zip/demo.zip")));
            return;
        }
        RC_LOG() << mx::plainText(result.error.toStdString()) << "\n";
        RC_ASSERT(packed);
        const std::string problems = mx::plainText(PackController::problems().join("\n").toStdString());
        RC_LOG() << problems << "\n";
        auto named = [&problems](const std::string &name) { return mxtest::namesWord(problems, name); };

        // The preview reads the bundle.
        const std::string zipBytes = mxtest::TempRoot::read(root.file("Projects/demo/zip/demo.zip"));
        std::string error;
        const std::unique_ptr<tavo::Bundle> read = tavo::readBundle(zipBytes.data(), zipBytes.size(), error);
        RC_LOG() << error << "\n";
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
                    // (a file of that name may hold other meshes: fcopy/'s avatar, the OBJ rows)
                    if (m.file != row.first || !fbxParts[row.first].count(m.name))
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
                for (const TemplateParam &param : row->m_params)
                    if (param.m_paramName == "tex_albedo") {
                        Rgb got;
                        RC_ASSERT(decodeCentre(files.files.at(entry["tex_albedo"].GetString()), got));
                        RC_ASSERT(near(got, sources.colours[param.m_texPath]));
                    }
            }
        }

        // The OBJ row is drawn, in its own mesh file or the shared avatar, whatever happened to the
        // animations bound to it.
        if (!hatName.empty()) {
            bool drawn = false;
            for (const tavo::Mesh &m : read->meshes)
                drawn = drawn || (m.name == "strip" && (m.file == hatName || m.file == "avatar"));
            // (a strip of two vertices has no triangle to draw)
            RC_ASSERT(drawn || named(hatName) || named(hatPart) || p.hatStrip < 3);
        }

        // Every animation moves every part of its mesh in the preview, or is named; the user's
        // scripts and avatar are read as they were given.
        for (const auto &[name, mesh] : animations) {
            int index = -1;
            for (std::size_t a = 0; a < read->animations.size(); ++a)
                if (read->animations[a].name == name)
                    index = static_cast<int>(a);
            int parts = 0, moved = 0;
            for (const tavo::Mesh &m : read->meshes)
                if (m.file == mesh) {
                    ++parts;
                    moved += index >= 0 && m.animation == index;
                }
            const bool moves = index >= 0 && parts > 0 && moved == parts;
            RC_LOG() << "animation " << name << " on " << mesh << (moves ? " moves it" : " does not move it") << "\n";
            RC_ASSERT(moves || named(name));
        }
        if (p.ownScript) {
            RC_ASSERT(read->texts.count("extra.glsl") == 1);
            RC_ASSERT(read->texts.at("extra.glsl") == scriptText);
        }
        if (p.compressible > 0) {
            RC_ASSERT(read->texts.count("letters.js") == 1);
            RC_ASSERT(read->texts.at("letters.js") == oneLetter);
        }
        if (p.avatar == Avatar::Valid) {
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
    }

    /// packAndCheck over generated projects.
    template <typename Check>
    void checkProjects(Check &&check)
    {
        int run = 0;
        check([&] { packAndCheck(*genProject(), "c" + std::to_string(++run) + "/"); });
    }
};

// Each case packs and zips a project of small pictures (about a second under the sanitizers).
TEST_F(PackPropertyCheck, EveryItemReachesTheBundleWithItsOwnPicturesOrIsNamed)
{
    checkProjects([](auto &&property) {
        mxtest::checkSeeded("PackPropertyTest/EveryItemReachesTheBundle", property, 27, 30, 10);
    });
}

// The same property with a seed of its own each run, printed first: a failure is replayed with
// RC_PARAMS="seed=<that seed>" (and becomes a row of the table below).
TEST_F(PackPropertyCheck, EveryItemReachesTheBundleUnderAFreshSeed)
{
    checkProjects([](auto &&property) {
        mxtest::checkFreshSeed("PackPropertyTest/EveryItemReachesTheBundle (fresh)", property, 12, 10);
    });
}

// Failures the property found, each shrunk and kept as it was printed.
TEST_F(PackPropertyCheck, ProjectsThatOnceFailedPackAndShowEveryItem)
{
    const std::vector<std::pair<const char *, ProjectSpec>> rows = {
        {"an OBJ row without a triangle, named like a descriptor, beside a script of one letter", {0, {}, false, {}, {}, "2d_bigtex_desc", 2, {}, false, false, 0, 0, 40000, Avatar::None}},
        {"an FBX row named like the Avix animation files beside an OBJ row without a triangle", {0, {}, false, {}, {{"blue", "anim"}, }, "hat", 2, {}, false, false, 0, 0, 0, Avatar::None}},
        {"an OBJ row in the avatar that fcopy/ replaces", {0, {}, false, {}, {}, "anim", 3, {}, false, true, 40000, 0, 0, Avatar::Valid}},
        // Content that zips to almost nothing: the preview's budget once refused these bundles.
        {"a script of one letter beside an OBJ row", {0, {}, false, {}, {}, "2d_bigtex_desc", 2, {}, false, false, 0, 0, 1048576, Avatar::None}},
        {"a script of one letter beside a group", {0, {}, true, {}, {}, "", 4, {}, false, true, 100, 0, 1048576, Avatar::None}},
        {"a script of one letter beside a sticker", {0, {{Picture::Series, "avatar", "red", 3, 3, 1, "diffuse"}, }, false, {}, {}, "", 4, {}, false, false, 0, 0, 1048576, Avatar::None}},
        {"files of the user's own of 40000 letters", {0, {{Picture::Unreadable, "boneMap", "red", 3, 3, 1, "my_logo"}, }, false, {}, {}, "", 4, {}, false, true, 40000, 0, 0, Avatar::None}},
        {"a held pose of 60 bones x 300 frames on an OBJ row", {0, {}, false, {}, {}, "hat", 4, {{"wave", 0, 60, 300}, }, false, false, 0, 0, 0, Avatar::None}},
        // An FBX row named like the avatar file beside fcopy/'s avatar: the check took the avatar's
        // mesh for the row's.
        {"an FBX row named avatar beside fcopy/'s avatar", {0, {}, false, {}, {{"blue", "avatar"}, }, "", 4, {}, false, true, 0, 0, 0, Avatar::Valid}},
        {"two FBX rows, one named avatar, beside fcopy/'s avatar", {0, {}, false, {}, {{"red", "clothes"}, {"blue", "avatar"}, }, "", 4, {}, false, true, 40000, 0, 0, Avatar::Valid}},
    };
    int n = 0;
    for (const auto &[what, project] : rows) {
        SCOPED_TRACE(what);
        try {
            packAndCheck(project, "r" + std::to_string(++n) + "/");
        } catch (const rc::detail::CaseResult &failed) {
            ADD_FAILURE() << failed.description;
        }
    }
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

/// Content that takes much decoded but packs into a small zip (here scripts of one letter, 68 MiB
/// in all): the preview refuses a bundle whose meshes, animations, nodes and texts would take
/// more than its budget, and only the zip tells how small the bundle is.
TEST_F(PackPropertyTest, ContentTakingMoreThanTheBundlesBudgetFailsThePack)
{
    holder->m_projectType = ProjectType_2D3D;
    Sources sources;
    add2d("sticker", solid(sources, "art/sticker.png", 12, 12), 0.0f);
    for (int i = 0; i < 17; ++i)
        root.write("Projects/demo/fcopy/letters" + std::to_string(i) + ".js", std::string((4u << 20) - 64, 'z'));
    PackResult result;
    EXPECT_FALSE(PackController::pack(PackType_Auto, true, "demo", &result));
    const std::string why = mx::plainText(result.error.toStdString());
    // The preview's own reason: the zip is small, so the budget is its floor.
    EXPECT_NE(why.find("more than " + std::to_string(tavo::kDecodedFloorBytes >> 20) + " MB"), std::string::npos) << why;
    EXPECT_NE(why.find("letters"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/build/iOS/demo_debug.bundle")));
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/zip/demo.zip")));

    // Fewer of them, within the budget, pack beside the same sticker.
    fs::remove(root.file("Projects/demo/fcopy/letters16.js"));
    fs::remove(root.file("Projects/demo/fcopy/letters15.js"));
    EXPECT_TRUE(PackController::pack(PackType_Auto, true, "demo", &result)) << result.error.toStdString();
}
