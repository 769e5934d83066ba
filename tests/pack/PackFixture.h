#pragma once

#include "core/GLNode.h"
#include "core/ImageBuffer.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "pack/PackController.h"
#include "support/HolderReset.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

/// Sets PATH for the scope of the object.
class PathOverride
{
public:
    explicit PathOverride(const std::string &value)
    {
        if (const char *old = std::getenv("PATH"))
            m_old = old;
        setenv("PATH", value.c_str(), 1);
    }
    ~PathOverride() { setenv("PATH", m_old.c_str(), 1); }

private:
    std::string m_old;
};

/// A project "demo" in a temporary root, with the process-wide holder pointed at it. Items
/// added here are removed and destroyed at the end of the test.
class PackFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        holder = MainDataHolder::getInstance();
        // Nothing of an earlier test of the program stays (the project folder above all: it
        // would send this test's files into a root that is gone).
        holder->resetState();
        holder->m_rootPath = root.path();
        holder->m_projectsPath = root.path() + "/Projects";
        holder->m_dataPath = root.path() + "/data";
        holder->m_projectName = "demo";
        holder->m_template = "default";
        holder->m_templatePath = root.path() + "/data/tools/templates/default";
        holder->m_defaultArTexPath = holder->m_dataPath + "/ref/default_ar.png";
        holder->m_arExTexPath = holder->m_dataPath + "/ref/ar_demo3_ex.png";
        holder->m_textureFormat = 0;
        holder->m_etcHighQuality = 0;
        holder->m_projectType = ProjectType_2D3D;
        holder->m_bundleType = BundleType_notAvix;
        std::filesystem::create_directories(root.file("Projects/demo/out"));
        PackController::clearProblems();
        recordWarnings();
    }

    /// Warnings of the packer are recorded in shownWarnings, never shown in a modal box.
    void recordWarnings()
    {
        PackController::setWarningHandler([this](const QString &title, const QString &text) {
            shownWarnings.push_back((title + "|" + text).toStdString());
        });
    }

    void TearDown() override
    {
        for (Item *item : holder->m_lst_items)
            delete item;
        holder->m_lst_items.clear();
        holder->m_faceActions.SetNull();
        PackController::setWarningHandler(nullptr);
    }

    /// Writes a w x h BGRA PNG (opaque unless alpha says otherwise) and returns its path.
    std::string writePng(const std::string &relative, int w, int h, unsigned char alpha = 255)
    {
        ImageBuffer img;
        img.create(w, h, 4, nullptr);
        for (size_t i = 0; i < img.data.size(); i += 4) {
            img.data[i] = 10;
            img.data[i + 1] = 20;
            img.data[i + 2] = 30;
            img.data[i + 3] = alpha;
        }
        const std::string path = root.file(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(img.imwrite(path));
        return path;
    }

    /// A 2D item with a quad on its own scene node at depth z (no quad when withQuad is false).
    Item_2d *add2d(const std::string &name, const std::string &texPath, float z = 0.0f,
                   bool withQuad = true)
    {
        auto *item = new Item_2d();
        item->setType(ItemType_2d);
        item->setName(name);
        item->setTexPath(texPath);
        if (withQuad) {
            nodes.emplace_back();
            auto *quad = new ObjMesh();
            quad->setNode(&nodes.back());
            item->setQuad(quad);
            nodes.back().setTranslation(Vec3f(0.0f, 0.0f, z));
        }
        holder->m_lst_items.push_back(item);
        return item;
    }

    Item_ar *addAr(const std::string &name, const std::string &texPath, float z)
    {
        auto *item = new Item_ar();
        item->setType(ItemType_ar);
        item->setName(name);
        item->setTexPath(texPath);
        nodes.emplace_back();
        auto *head = new ObjMesh();
        head->setNode(&nodes.back());
        item->setOwnMesh(head);
        item->setZ(z);
        holder->m_lst_items.push_back(item);
        return item;
    }

    /// The context of project demo as PackController::pack builds it, with a short wait for the
    /// Sarvik avatar file.
    PackContext packContext() const
    {
        PackContext context = PackContext::fromHolder("demo");
        context.sarvikLooks = 1;
        context.sarvikIntervalMs = 10;
        return context;
    }

    std::string out(const std::string &file) const
    {
        return mxtest::TempRoot::read(root.file("Projects/demo/out/" + file));
    }

    std::vector<std::string> shownWarnings;
    std::list<GLNode> nodes;  // declared before root: destroyed after the items' meshes
    mxtest::TempRoot root;
    std::shared_ptr<MainDataHolder> holder;
    /// The holder's paths and settings come back as the test found them.
    mxtest::HolderReset holderReset;
};
