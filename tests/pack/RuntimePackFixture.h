#pragma once

// Packs from the shipped runtime folder: a copy of build/runtime/data is the data folder of a
// temporary root (the packers read the shipped templates, skeletons and scripts as a user's
// editor would), projects are built like an import builds them, and bundles are opened with
// the archiver.
#include "Pack3dFixture.h"

#include "platform/io/JsonParse.h"
#include "platform/os/ProcessRunner.h"

#include <QStringList>

#include <fstream>
#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

namespace runtimepack {

namespace fs = std::filesystem;

inline const std::string kClothesFbx = std::string(MX_SOURCE_DIR) + "/tests/pack/fixtures/clothes_male.fbx";
inline const std::string kShirtPng = std::string(MX_SOURCE_DIR) + "/tests/pack/fixtures/shirt.png";

/// The body's bone names in the order of the shipped boneMap.json (read independently here).
inline std::vector<std::string> shippedBoneNames(const std::string &body)
{
    const std::string text =
        mxtest::TempRoot::read(std::string(MX_RUNTIME_DIR) + "/data/tools/avix_template/" + body + "/boneMap.json");
    rapidjson::Document doc;
    EXPECT_TRUE(mx::parseJson(text, doc)) << body;
    std::vector<std::string> names;
    if (doc.IsObject())
        for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it)
            names.emplace_back(it->name.GetString());
    return names;
}

/// Script text without its comments (a commented-out line names nothing).
inline std::string withoutComments(const std::string &js)
{
    std::string out;
    char quote = 0;
    for (size_t i = 0; i < js.size(); ++i) {
        const char c = js[i];
        if (quote) {
            out += c;
            if (c == '\\' && i + 1 < js.size())
                out += js[++i];
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
            out += c;
        } else if (c == '/' && i + 1 < js.size() && js[i + 1] == '/') {
            while (i < js.size() && js[i] != '\n')
                ++i;
            out += '\n';
        } else if (c == '/' && i + 1 < js.size() && js[i + 1] == '*') {
            const size_t end = js.find("*/", i + 2);
            i = end == std::string::npos ? js.size() : end + 1;
        } else {
            out += c;
        }
    }
    return out;
}

/// The file names a text holds in quotes ("a.png" or 'a.png': no folder, an extension of a file a
/// bundle holds), found by a plain scan (a regular expression's matcher recurses per character,
/// and a bundle's script may be megabytes long).
inline std::vector<std::string> quotedFileNames(const std::string &text)
{
    static const char *const extensions[] = {".png", ".webp", ".ktx", ".glsl", ".js", ".json", ".bin", ".mxmodel"};
    std::vector<std::string> names;
    for (std::size_t i = text.find_first_of("\"'"); i != std::string::npos; i = text.find_first_of("\"'", i + 1)) {
        const std::size_t end = text.find_first_of("\"'/\\", i + 1);
        if (end == std::string::npos)
            break;
        if (text[end] != '"' && text[end] != '\'')
            continue;
        const std::string inside = text.substr(i + 1, end - i - 1);
        for (const char *ext : extensions) {
            const std::size_t n = std::strlen(ext);
            if (inside.size() > n && inside.compare(inside.size() - n, n, ext) == 0) {
                names.push_back(inside);
                i = end;  // the closing quote opens nothing
                break;
            }
        }
    }
    return names;
}

/// The bundle's files by name (flat, as the packers write them).
struct Bundle
{
    std::map<std::string, std::string> files;

    bool has(const std::string &name) const { return files.count(name) > 0; }

    /// Every file a descriptor or script of the bundle names, with the file that names it; the
    /// user's own files (skipped) are not looked at.
    std::vector<std::pair<std::string, std::string>> namedFiles(const std::vector<std::string> &skipped = {}) const
    {
        std::vector<std::pair<std::string, std::string>> named;
        for (const auto &file : files) {
            const std::string &name = file.first;
            if (std::find(skipped.begin(), skipped.end(), name) != skipped.end())
                continue;
            const bool js = name.size() > 3 && name.compare(name.size() - 3, 3, ".js") == 0;
            const bool json = name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
            if (!js && !json)
                continue;
            const std::string text = js ? withoutComments(file.second) : file.second;
            for (const std::string &quoted : quotedFileNames(text)) {
                // config.json is the hand tracker's fixed configuration: its model slot stays
                // empty (the tracker off) when no gesture model is installed, which the pack
                // reports.
                if (name == "config.json" && quoted == "hand.mxmodel")
                    continue;
                named.emplace_back(name, quoted);
            }
            // Mesh lists name SDK mesh files by their base name.
            if (name == "meshes.json" || name == "binding.json") {
                rapidjson::Document doc;
                EXPECT_TRUE(mx::parseJson(file.second, doc)) << name;
                std::vector<std::string> bases;
                if (name == "meshes.json" && doc.IsObject() && doc.HasMember("meshes"))
                    for (const auto &m : doc["meshes"].GetArray())
                        bases.emplace_back(m.GetString());
                if (name == "binding.json" && doc.IsObject())
                    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it)
                        bases.emplace_back(it->value.GetString());
                for (const std::string &base : bases) {
                    named.emplace_back(name, base + ".bin");
                    named.emplace_back(name, base + ".json");
                }
            }
        }
        return named;
    }

    /// Fails the test for every named file the bundle lacks and every JSON file that does not
    /// parse.
    void expectComplete(const std::string &what) const
    {
        EXPECT_FALSE(files.empty()) << what;
        for (const auto &file : files) {
            if (file.first.size() > 5 && file.first.compare(file.first.size() - 5, 5, ".json") == 0) {
                rapidjson::Document doc;
                const rapidjson::ParseResult parsed = mx::parseJson(file.second, doc);
                EXPECT_TRUE(parsed) << what << ": " << file.first << ": " << mx::jsonErrorText(parsed);
            }
        }
        for (const auto &ref : namedFiles())
            EXPECT_TRUE(has(ref.second)) << what << ": " << ref.first << " names " << ref.second
                                         << ", which the bundle lacks";
    }
};

class RuntimePackTest : public Pack3dFixture
{
protected:
    void SetUp() override
    {
        Pack3dFixture::SetUp();
        // The shipped data folder, copied so that nothing the runtime ships is ever written.
        fs::remove_all(root.file("data"));
        fs::copy(std::string(MX_RUNTIME_DIR) + "/data", root.file("data"), fs::copy_options::recursive);
        holder->m_templatesPath = holder->m_dataPath + "/tools/templates";
        holder->m_templatePath = holder->m_templatesPath + "/default";
        holder->m_3dScriptPath = holder->m_dataPath + "/tools/3d_template/3d_script.js";
        holder->m_defaultFrameTexPath = holder->m_dataPath + "/ref/default_00000.png";
        holder->m_useCache = false;
        PackController::clearProblems();
    }

    void TearDown() override
    {
        holder->m_globalParams.clear();
        holder->m_modelParams.clear();
        holder->m_bodyType = BodyType_Male;
        Pack3dFixture::TearDown();
    }

    /// The zip of the last pack, unpacked by the archiver.
    Bundle openZip(const std::string &zip)
    {
        Bundle bundle;
        const std::string archiver = PackController::findArchiver();
        EXPECT_FALSE(archiver.empty()) << "7-Zip is needed to open bundles";
        const std::string folder = root.file("unzipped/" + fs::path(zip).stem().string());
        fs::remove_all(folder);
        const mxos::ProcessResult run =
            mxos::ProcessRunner::run(archiver, {"x", "-y", "-o" + folder, zip}, std::string(), 60000);
        EXPECT_EQ(run.exitCode, 0) << run.stdOut << run.stdErr;
        for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
            if (it->is_regular_file())
                bundle.files[it->path().filename().string()] = mxtest::TempRoot::read(it->path().string());
        return bundle;
    }

    /// The iOS bundle of project demo; it must be the zip's bytes.
    Bundle openDebugBundle()
    {
        const std::string zip = root.file("Projects/demo/zip/demo.zip");
        EXPECT_EQ(mxtest::TempRoot::read(root.file("Projects/demo/build/iOS/demo_debug.bundle")),
                  mxtest::TempRoot::read(zip));
        return openZip(zip);
    }

    /// An FBX file row with one sub-mesh row per mesh node, as the import makes them: the
    /// template's model parameters, the node's blend shapes and its texture as tex_albedo.
    Item_3d *importFbx(const std::string &path, const std::string &key, const std::string &texture)
    {
        auto loader = std::make_shared<FBXLoader>(path);
        EXPECT_TRUE(loader->isLoaded()) << loader->error();
        ResourceManager::getInstance()->putLoader(key, loader);
        Item_3d *file = addFileRow(key, key);
        std::vector<ObjMesh *> meshes;
        loader->getMeshes(meshes, true);
        EXPECT_EQ(meshes.size(), loader->m_meshNodes.size());
        for (size_t i = 0; i < meshes.size() && i < loader->m_meshNodes.size(); ++i) {
            const std::string node = loader->m_meshNodes[i]->name();
            Item_3d *row = addSubMesh(node, file, meshes[i], node);
            std::vector<ObjMesh *> shapes;
            loader->getBlendShapeMeshes(loader->getMeshNode(node), shapes, true);
            row->m_blendShapes.assign(std::max<size_t>(kBlendShapeSlots, shapes.size()), nullptr);
            for (size_t j = 0; j < shapes.size(); ++j)
                row->m_blendShapes[j] = shapes[j];
            row->m_params = holder->m_modelParams;
            for (TemplateParam &p : row->m_params)
                if (p.m_paramName == "tex_albedo") {
                    p.m_texPath = texture;
                    p.m_strValue = fs::path(texture).filename().string();
                }
            row->rebuildParamIndex();
        }
        for (size_t i = loader->m_meshNodes.size(); i < meshes.size(); ++i)
            spareMeshes.push_back(meshes[i]);
        return file;
    }

    /// An Avix clothes project on the shipped male skeleton: the template's global row and the
    /// shirt of the clothes FBX.
    void makeAvixClothesProject()
    {
        holder->m_projectType = ProjectType_Avix;
        holder->m_bundleType = BundleType_clothes;
        holder->m_bodyType = BodyType_Male;
        ASSERT_TRUE(holder->parseTemplate());
        addGlobalRow();
        importFbx(kClothesFbx, "clothes_male", kShirtPng);
    }

    Item_3d *addGlobalRow()
    {
        Item_3d *global = addFileRow("Global Params", "");
        global->setNodeType(Item3dNodeType_global);
        global->m_params = holder->m_globalParams;
        return global;
    }
};

} // namespace runtimepack
