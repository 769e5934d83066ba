// The project file: writing from the tree, reading back through the ordinary tree operations.
#include "tree/TreeViewController.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QTreeWidget>
#include <QWidget>

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Helpers.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/Prompt.h"
#include "core/ResourceManager.h"
#include "core/StatusBarController.h"
#include "ui_MxEditor.h"
#include "views/BaseMeshViewer.h"
#include "views/SceneContorller.h"

namespace fs = std::filesystem;
using rapidjson::Value;

namespace {

// Checked accessors: a missing member or one of the wrong type yields the fallback.
bool has(const Value& o, const char* key)
{
    return o.IsObject() && o.HasMember(key);
}
std::string getStr(const Value& o, const char* key, const std::string& fallback = std::string())
{
    if (!has(o, key) || !o[key].IsString())
        return fallback;
    return std::string(o[key].GetString(), o[key].GetStringLength());
}
bool isStr(const Value& o, const char* key)
{
    return has(o, key) && o[key].IsString();
}
bool getBool(const Value& o, const char* key, bool fallback = false)
{
    return has(o, key) && o[key].IsBool() ? o[key].GetBool() : fallback;
}
bool isBool(const Value& o, const char* key)
{
    return has(o, key) && o[key].IsBool();
}
std::int32_t getInt(const Value& o, const char* key, std::int32_t fallback = 0)
{
    if (!has(o, key))
        return fallback;
    const Value& v = o[key];
    if (v.IsInt())
        return v.GetInt();
    if (v.IsUint())
        return static_cast<std::int32_t>(v.GetUint());
    return fallback;
}
bool isInt(const Value& o, const char* key)
{
    return has(o, key) && (o[key].IsInt() || o[key].IsUint());
}
float getFloat(const Value& o, const char* key, float fallback = 0.0f)
{
    return has(o, key) && o[key].IsNumber() ? static_cast<float>(o[key].GetDouble()) : fallback;
}
bool isNum(const Value& o, const char* key)
{
    return has(o, key) && o[key].IsNumber();
}

/// A path as stored in the file: relative to the program folder, in backslash form.
std::string relPath(const std::string& path)
{
    if (path.empty())
        return std::string();
    return MainDataHolder::pathRelativePathTo(MainDataHolder::getInstance()->m_rootPath, path);
}

Value str(const std::string& s, rapidjson::Document::AllocatorType& a)
{
    Value v;
    v.SetString(s.c_str(), static_cast<rapidjson::SizeType>(s.size()), a);
    return v;
}

Value dbl(float f)
{
    return Value(static_cast<double>(f));
}

Value nextNames(const Item* item, rapidjson::Document::AllocatorType& a)
{
    Value arr(rapidjson::kArrayType);
    for (const std::string& n : item->m_triggerNextNodes)
        arr.PushBack(str(n, a), a);
    return arr;
}

/// Trigger keys of child and animation entries.
void addTriggerKeys(Value& e, const Item* item, rapidjson::Document::AllocatorType& a)
{
    e.AddMember("fps", dbl(item->getFPS()), a);
    e.AddMember("triggerstart", item->getTriggerStart(), a);
    e.AddMember("startaction", str(item->getStartAction(), a), a);
    e.AddMember("betriggered", item->getBeTriggered(), a);
    e.AddMember("isactiveonce", item->getIsActiveOnce(), a);
    e.AddMember("needkeepfaceaction", item->getNeedKeepFaceAction(), a);
    e.AddMember("triggerend", item->getTriggerEnd(), a);
    e.AddMember("endaction", str(item->getEndAction(), a), a);
    e.AddMember("looptype", item->getLoopType(), a);
    e.AddMember("loopcnt", item->getLoopCnt(), a);
}

void addTransform(Value& e, Item_3d* it, rapidjson::Document::AllocatorType& a)
{
    const Vec3f p = it->getPosition();
    const Vec3f r = it->getRotation();
    const Vec3f s = it->getScale();
    e.AddMember("px", dbl(p.x), a);
    e.AddMember("py", dbl(p.y), a);
    e.AddMember("pz", dbl(p.z), a);
    e.AddMember("rx", dbl(r.x), a);
    e.AddMember("ry", dbl(r.y), a);
    e.AddMember("rz", dbl(r.z), a);
    e.AddMember("sx", dbl(s.x), a);
    e.AddMember("sy", dbl(s.y), a);
    e.AddMember("sz", dbl(s.z), a);
}

/// A path read from the file: '\\' mapped to '/', a relative path taken below the program folder.
std::string resolvePath(const std::string& stored)
{
    if (stored.empty())
        return stored;
    const std::string slash = toSlashPath(stored);
    const fs::path p(slash);
    if (p.is_absolute())
        return slash;
    return (fs::path(MainDataHolder::getInstance()->m_rootPath) / p).lexically_normal().string();
}

/// Item rows of a group row: its children without the "+" row.
int itemRowCount(QTreeWidgetItem* g)
{
    if (!g)
        return 0;
    const int n = g->childCount();
    if (n > 0 && g->child(n - 1)->text(0) == QLatin1String("+"))
        return n - 1;
    return n;
}

} // namespace

void TreeViewController::writeParams(Value& out, rapidjson::Document::AllocatorType& a, Item* item,
                                     bool printColors)
{
    Value arr(rapidjson::kArrayType);
    for (const TemplateParam& p : static_cast<Item_3d*>(item)->m_params) {
        Value o(rapidjson::kObjectType);
        o.AddMember("name", str(p.m_paramName, a), a);
        if (p.m_isStr) {
            o.AddMember("value", str(p.m_strValue, a), a);
            o.AddMember("texpath", str(relPath(p.m_texPath), a), a);
        } else if (p.m_isColor) {
            o.AddMember("colorR", dbl(p.m_colorR), a);
            o.AddMember("colorG", dbl(p.m_colorG), a);
            o.AddMember("colorB", dbl(p.m_colorB), a);
            if (printColors)
                std::printf("save color %f,%f,%f\n", p.m_colorR, p.m_colorG, p.m_colorB);
        } else {
            o.AddMember("value", dbl(p.m_value), a);
        }
        o.AddMember("isTex", p.m_isTex, a);
        o.AddMember("isStr", p.m_isStr, a);
        o.AddMember("isColor", p.m_isColor, a);
        arr.PushBack(o, a);
    }
    out.AddMember("param", arr, a);
}

void TreeViewController::writeChildEntry(Value& e, rapidjson::Document::AllocatorType& a, Item* item)
{
    auto* it = static_cast<Item_3d*>(item);
    e.AddMember("itemname", str(it->getName(), a), a);
    e.AddMember("weightMapPath", str(relPath(it->getWeightMapPath()), a), a);
    e.AddMember("weightMapName", str(it->getWeightMapName(), a), a);
    e.AddMember("texpath", str(relPath(it->getTexPath()), a), a);
    e.AddMember("texname", str(it->getTexName(), a), a);
    addTransform(e, it, a);
    writeParams(e, a, it, false);
    addTriggerKeys(e, it, a);
    e.AddMember("triggerNextNodes", nextNames(it, a), a);
}

void TreeViewController::recursiveSave2DItem(Value& item2ds,
                                             rapidjson::Document::AllocatorType& a,
                                             QTreeWidgetItem* it)
{
    if (!it)
        return;
    int n = it->childCount();
    if (groupIndexOf(it) == m_group2D)
        n = itemRowCount(it);
    for (int i = 0; i < n; ++i) {
        StatusBarController::instance()->setProgress(50 * i / n);
        QTreeWidgetItem* r = it->child(i);
        Item_2d* item = dynamic_cast<Item_2d*>(itemOf(r));
        if (!item)
            continue;
        Value e(rapidjson::kObjectType);
        e.AddMember("itemname", str(item->getName(), a), a);
        e.AddMember("texpath", str(relPath(item->getTexPath()), a), a);
        e.AddMember("flipHorizontal", item->getFlipHorizontal(), a);
        e.AddMember("flipVertical", item->getFlipVertical(), a);
        e.AddMember("isbackground", item->getIsBackground(), a);
        e.AddMember("isbackground2", item->getIsBackground2(), a);
        e.AddMember("isbackground3", item->getIsBackground3(), a);
        e.AddMember("istrackhand", item->getIsTrackHand(), a);
        e.AddMember("handact", item->getHandAct(), a);
        e.AddMember("isfullscreen", item->getIsFullScreen(), a);
        e.AddMember("islandscape", item->getIsLandscape(), a);
        e.AddMember("enabledepthtest", item->getEnableDepthTest(), a);
        e.AddMember("hightavo", item->getHighTavo(), a);
        e.AddMember("betriggered", item->getBeTriggered(), a);
        e.AddMember("isactiveonce", item->getIsActiveOnce(), a);
        e.AddMember("keepratio", item->getKeepRatio(), a);
        const bool quad = item->getQuad() != nullptr;
        e.AddMember("x", dbl(quad ? item->getX() : 0.0f), a);
        e.AddMember("y", dbl(quad ? item->getY() : 0.0f), a);
        e.AddMember("z", dbl(quad ? item->getZ() : 0.0f), a);
        e.AddMember("w", dbl(quad ? item->getWidth() : 1.0f), a);
        e.AddMember("h", dbl(quad ? item->getHeight() : 1.0f), a);
        e.AddMember("fps", dbl(item->getFPS()), a);
        e.AddMember("rotationType", item->getRotationType(), a);
        e.AddMember("triggerStart", item->getTriggerStart(), a);
        e.AddMember("triggerEnd", item->getTriggerEnd(), a);
        e.AddMember("loopType", item->getLoopType(), a);
        e.AddMember("loopcnt", item->getLoopCnt(), a);
        e.AddMember("start_action", str(item->getStartAction(), a), a);
        e.AddMember("end_action", str(item->getEndAction(), a), a);
        e.AddMember("needtokeepfaceaction", item->getNeedKeepFaceAction(), a);
        e.AddMember("nodetype", item->getNodeType(), a);
        e.AddMember("childcnt", r->childCount(), a);
        e.AddMember("triggerNextNodes", nextNames(item, a), a);
        item2ds.PushBack(e, a);
        if (r->childCount() > 0)
            recursiveSave2DItem(item2ds, a, r);
    }
}

void TreeViewController::onSaveProject()
{
    saveProject();
}

bool TreeViewController::saveProject()
{
    std::printf("TreeViewController::onSaveProject\n");
    auto holder = MainDataHolder::getInstance();
    auto status = StatusBarController::instance();
    status->setProgress(0);

    rapidjson::Document doc(rapidjson::kObjectType);
    auto& a = doc.GetAllocator();
    doc.AddMember("projectname", str(holder->m_projectName, a), a);
    doc.AddMember("projecttype", static_cast<unsigned>(holder->m_projectType), a);
    doc.AddMember("bundletype", static_cast<unsigned>(holder->m_bundleType), a);
    doc.AddMember("hostname", str(ResourceManager::getInstance()->m_computerName, a), a);

    Value list2d(rapidjson::kArrayType);
    recursiveSave2DItem(list2d, a, groupRow(m_group2D));
    status->setProgress(50);

    Value listAr(rapidjson::kArrayType);
    if (QTreeWidgetItem* g = groupRow(m_groupAR)) {
        const int n = itemRowCount(g);
        for (int i = 0; i < n; ++i) {
            status->setProgress(50 + 25 * i / g->childCount());
            auto* it = dynamic_cast<Item_ar*>(itemOf(g->child(i)));
            if (!it)
                continue;
            Value e(rapidjson::kObjectType);
            e.AddMember("itemname", str(it->getName(), a), a);
            e.AddMember("texpath", str(relPath(it->getTexPath()), a), a);
            e.AddMember("facepath", str(relPath(it->getFacePath()), a), a);
            e.AddMember("advblend", it->getAdvBlend(), a);
            e.AddMember("highres", it->getHighRes(), a);
            e.AddMember("wrapar", it->getWrapAR(), a);
            listAr.PushBack(e, a);
        }
    }
    doc.AddMember("template", str(relPath(holder->m_templatePath), a), a);
    doc.AddMember("body", static_cast<unsigned>(holder->m_bodyType), a);
    doc.AddMember("2D", list2d, a);
    if (!listAr.Empty())
        doc.AddMember("ARMesh", listAr, a);
    status->setProgress(75);

    Value list3d(rapidjson::kArrayType);
    if (QTreeWidgetItem* g = groupRow(m_group3D)) {
        const int n = itemRowCount(g);
        for (int i = 0; i < n; ++i) {
            status->setProgress(75 + 25 * i / g->childCount());
            QTreeWidgetItem* r = g->child(i);
            auto* it = dynamic_cast<Item_3d*>(itemOf(r));
            if (!it)
                continue;
            Value e(rapidjson::kObjectType);
            e.AddMember("itemname", str(it->getName(), a), a);
            e.AddMember("objpath", str(relPath(it->getObjPath()), a), a);
            e.AddMember("objname", str(it->getObjName(), a), a);
            e.AddMember("texpath", str(relPath(it->getTexPath()), a), a);
            e.AddMember("texname", str(it->getTexName(), a), a);
            e.AddMember("weightMapPath", str(relPath(it->getWeightMapPath()), a), a);
            e.AddMember("weightMapName", str(it->getWeightMapName(), a), a);
            addTransform(e, it, a);
            writeParams(e, a, it, true);
            Value childs(rapidjson::kArrayType);
            for (int j = 0; j < r->childCount(); ++j) {
                Item* child = itemOf(r->child(j));
                if (!dynamic_cast<Item_3d*>(child))
                    continue;
                Value c(rapidjson::kObjectType);
                writeChildEntry(c, a, child);
                childs.PushBack(c, a);
            }
            if (!childs.Empty())
                e.AddMember("childs", childs, a);
            list3d.PushBack(e, a);
        }
    }
    if (!list3d.Empty())
        doc.AddMember("3D", list3d, a);

    Value listAnim(rapidjson::kArrayType);
    if (QTreeWidgetItem* g = groupRow(m_groupAnim)) {
        const int n = itemRowCount(g);
        for (int i = 0; i < n; ++i) {
            auto* it = dynamic_cast<Item_anim*>(itemOf(g->child(i)));
            if (!it)
                continue;
            Value e(rapidjson::kObjectType);
            e.AddMember("itemname", str(it->getName(), a), a);
            e.AddMember("fbxName", str(it->m_fbxName, a), a);
            e.AddMember("fbxPath", str(relPath(it->m_fbxPath), a), a);
            e.AddMember("animName", str(it->m_animName, a), a);
            e.AddMember("itemMesh", str(it->m_itemMesh, a), a);
            e.AddMember("headNode", str(it->m_headNode, a), a);
            addTriggerKeys(e, it, a);
            e.AddMember("physical", it->isPhysical(), a);
            e.AddMember("triggerNextNodes", nextNames(it, a), a);
            listAnim.PushBack(e, a);
        }
    }
    if (!listAnim.Empty())
        doc.AddMember("Anim", listAnim, a);

    Value listSarvik(rapidjson::kArrayType);
    if (QTreeWidgetItem* g = groupRow(m_groupSarvik)) {
        for (int i = 0; i < g->childCount(); ++i) {
            auto* it = dynamic_cast<Item_sarvik*>(itemOf(g->child(i)));
            if (!it)
                continue;
            Value e(rapidjson::kObjectType);
            e.AddMember("itemname", str(it->getName(), a), a);
            e.AddMember("texpath", str(relPath(it->getTexPath()), a), a);
            listSarvik.PushBack(e, a);
        }
    }
    if (!listSarvik.Empty())
        doc.AddMember("Sarvik", listSarvik, a);

    int texFormat = 0;
    if (holder->m_textureFormat == 1)
        texFormat = holder->m_etcHighQuality == 0 ? 1 : (holder->m_etcHighQuality == 1 ? 2 : 0);
    doc.AddMember("TexFormat", texFormat, a);
    std::printf("save texture format!\n");

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    std::printf("json:\n%s\n", buffer.GetString());

    if (!writeProjectFile(std::string(buffer.GetString(), buffer.GetSize()))) {
        std::printf(".mxproj file can not be write.\n");
        status->showMessage("Project Failed", 5000);
        std::printf("Project Failed\n");
        status->setProgress(0);
        return false;
    }
    onSaveTemplateCache();
    status->setProgress(100);
    std::printf("project saved\n");
    status->showMessage("Project Saved", 5000);
    std::printf("Project Saved\n");
    status->setProgress(0);
    return true;
}

bool TreeViewController::writeProjectFile(const std::string& text)
{
    auto holder = MainDataHolder::getInstance();
    const std::string name = holder->m_projectName;
    if (!isSafeFileName(name))
        return false;
    const fs::path file = toSlashPath(joinPath(holder->m_rootPath, g_projectsDir + name + "/" + name + ".mxproj"));
    const fs::path tmp = file.string() + ".tmp";
    const fs::path bak = file.string() + ".bak";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    if (fs::exists(file, ec)) {
        fs::copy_file(file, bak, fs::copy_options::overwrite_existing, ec);
        if (ec)
            std::printf("can not keep %s: %s\n", bak.string().c_str(), ec.message().c_str());
    }
    ec.clear();
    fs::rename(tmp, file, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

// ---- reading -----------------------------------------------------------------------------------

void TreeViewController::onOpenProject(std::string path)
{
    openProject(path);
}

void TreeViewController::resetViews()
{
    if (QTreeWidget* t = tree()) {
        t->clearFocus();
        t->clearSelection();
    }
    sceneController().clearSelection();
    attrShowUI(nullptr);
    attrUpdateUI();
}

void TreeViewController::applyTexture(Item* item, const std::string& path)
{
    if (!item)
        return;
    sceneController().onItemChangeTexture(path);
    if (m_attr.currentItem() == item)
        m_attr.onItemChangeTexture(path);
    // The item's own record, also when the panel shows another item.
    std::string dir, base, ext;
    splitPath(path, dir, base, ext);
    switch (item->getType()) {
    case ItemType_2d:
        static_cast<Item_2d*>(item)->setTexPath(path);
        static_cast<Item_2d*>(item)->setTexName(base);
        break;
    case ItemType_ar:
        static_cast<Item_ar*>(item)->setTexPath(path);
        static_cast<Item_ar*>(item)->setTexName(base);
        break;
    case ItemType_3d:
        static_cast<Item_3d*>(item)->setTexPath(path);
        static_cast<Item_3d*>(item)->setTexName(base);
        break;
    case ItemType_sarvik:
        static_cast<Item_sarvik*>(item)->setTexPath(path);
        static_cast<Item_sarvik*>(item)->setTexName(base);
        break;
    default:
        break;
    }
}

bool TreeViewController::openProject(const std::string& path)
{
    std::printf("TreeViewController::onOpenProject\n");
    m_openWarnings.clear();
    std::string folder, base, ext;
    splitPath(path, folder, base, ext);

    std::vector<char> bytes;
    if (!readFileBytes(toSlashPath(path), bytes)) {
        std::printf(".mxproj file can not be read: %s\n", path.c_str());
        core::Prompt::instance().warn(tree(), tr("Warning!"),
                                      tr("The project file could not be read:\n") + QString::fromLocal8Bit(path.c_str()));
        return false;
    }
    rapidjson::Document doc;
    doc.Parse(bytes.data(), bytes.size());
    if (doc.HasParseError()) {
        std::printf(".mxproj json parse error code: %d\n", static_cast<int>(doc.GetParseError()));
        core::Prompt::instance().warn(
            tree(), tr("Warning!"),
            tr("The project file is damaged (%1 at offset %2):\n%3")
                .arg(QString::fromUtf8(rapidjson::GetParseError_En(doc.GetParseError())))
                .arg(static_cast<qulonglong>(doc.GetErrorOffset()))
                .arg(QString::fromLocal8Bit(path.c_str())));
        return false;
    }
    if (!doc.IsObject() || !isStr(doc, "projectname")) {
        std::printf("this is not valid projcet,.itemname is null\n");
        core::Prompt::instance().warn(tree(), tr("Warning!"), tr("This is not a valid project file."));
        return false;
    }
    if (getStr(doc, "projectname") != base) {
        std::printf("this is not valid projcet,.mxproj!=itemname\n");
        core::Prompt::instance().warn(tree(), tr("Warning!"),
                                      tr("The project file does not belong to the project '%1'.")
                                          .arg(QString::fromLocal8Bit(base.c_str())));
        return false;
    }

    auto holder = MainDataHolder::getInstance();
    auto res = ResourceManager::getInstance();
    m_projectName = base;
    holder->m_projectName = base;
    std::printf("open project path:%s\n", folder.c_str());
    holder->m_projectPath = folder;
    res->m_resFolder = joinPath(folder, "/res");
    if (QWidget* w = mainWindow())
        w->setWindowTitle(QString::fromLocal8Bit(("MxEditor - " + base).c_str()));

    if (has(doc, "hostname")) {
        res->m_sameHost = getStr(doc, "hostname") == res->m_computerName;
        if (!res->m_sameHost)
            std::printf("this is not host projcet.\n");
    }
    if (isStr(doc, "template"))
        holder->m_template = getStr(doc, "template");

    auto arrayOf = [&](const char* key) -> const Value* {
        if (!has(doc, key))
            return nullptr;
        if (!doc[key].IsArray()) {
            m_openWarnings << tr("\"%1\" is not a list").arg(key);
            return nullptr;
        }
        return &doc[key];
    };

    if (const Value* l = arrayOf("2D"))
        read2DEntries(*l);
    else
        std::printf("2D list is null\n");
    resetViews();
    if (const Value* l = arrayOf("ARMesh"))
        readArEntries(*l);
    else
        std::printf("ar list is null\n");
    resetViews();
    if (const Value* l = arrayOf("Sarvik"))
        readSarvikEntries(*l);
    else
        std::printf("sarvik list is null\n");
    resetViews();
    BaseMeshViewer::setSortPending();
    if (const Value* l = arrayOf("3D")) {
        read3DEntries(*l);
        resetViews();
        BaseMeshViewer::setSortPending();
    }
    if (const Value* l = arrayOf("Anim")) {
        readAnimEntries(*l);
        resetViews();
        BaseMeshViewer::setSortPending();
    } else {
        std::printf("anim list is null\n");
    }
    if (isInt(doc, "TexFormat")) {
        const int f = getInt(doc, "TexFormat");
        if (f == 0) {
            holder->m_textureFormat = 0;
        } else if (f == 1 || f == 2) {
            holder->m_textureFormat = 1;
            holder->m_etcHighQuality = f == 2 ? 1 : 0;
        }
        if (f >= 0 && f <= 2)
            std::printf("set texture format to %d\n", holder->m_textureFormat);
    }
    if (!m_animQueue.empty())
        exportAnimFrames();
    m_modified = false;

    if (!m_openWarnings.isEmpty()) {
        core::Prompt::instance().warn(
            tree(), tr("Warning!"),
            tr("Some entries of the project could not be restored:\n") + m_openWarnings.join("\n"));
    }
    return true;
}

void TreeViewController::readTriggerFields(Item* item, const Value& e)
{
    if (isNum(e, "fps")) item->setFPS(getFloat(e, "fps"));
    if (isInt(e, "triggerstart")) item->setTriggerStart(getInt(e, "triggerstart"));
    if (isStr(e, "startaction")) item->setStartAction(getStr(e, "startaction"));
    if (isBool(e, "betriggered")) item->setBeTriggered(getBool(e, "betriggered"));
    if (isBool(e, "isactiveonce")) item->setIsActiveOnce(getBool(e, "isactiveonce"));
    if (isBool(e, "needkeepfaceaction")) item->setNeedKeepFaceAction(getBool(e, "needkeepfaceaction"));
    if (isInt(e, "triggerend")) item->setTriggerEnd(getInt(e, "triggerend"));
    if (isStr(e, "endaction")) item->setEndAction(getStr(e, "endaction"));
    if (isInt(e, "looptype")) item->setLoopType(getInt(e, "looptype"));
    if (isInt(e, "loopcnt")) item->setLoopCnt(getInt(e, "loopcnt"));
}

static void appendNextNames(Item* item, const Value& e)
{
    if (!has(e, "triggerNextNodes") || !e["triggerNextNodes"].IsArray())
        return;
    for (const Value& v : e["triggerNextNodes"].GetArray())
        if (v.IsString())
            item->m_triggerNextNodes.emplace_back(v.GetString(), v.GetStringLength());
}

void TreeViewController::read2DEntries(const Value& list)
{
    std::vector<QTreeWidgetItem*> rows(list.Size(), nullptr);
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const Value& e = list[i];
        if (!e.IsObject() || !isStr(e, "itemname") || !isStr(e, "texpath")) {
            m_openWarnings << tr("2D entry %1: missing name or texture").arg(i);
            continue;
        }
        QTreeWidgetItem* r = addRowToGroup(m_group2D);
        if (!r) {
            m_openWarnings << tr("2D item \"%1\": no row could be added").arg(QString::fromLocal8Bit(getStr(e, "itemname").c_str()));
            continue;
        }
        selectOnly(r);
        rows[i] = r;
        onItemUpdateName(getStr(e, "itemname"));
        Item_2d* it = dynamic_cast<Item_2d*>(itemOf(r));
        if (!it) {
            std::printf("nullptr\n");
            continue;
        }
        if (it->getName() != getStr(e, "itemname"))
            m_openWarnings << tr("2D item \"%1\" was renamed to \"%2\"")
                                  .arg(QString::fromLocal8Bit(getStr(e, "itemname").c_str()),
                                       QString::fromLocal8Bit(it->getName().c_str()));
        applyTexture(it, resolvePath(getStr(e, "texpath")));
        it->setKeepRatio(false);
        it->setFlipHorizontal(getBool(e, "flipHorizontal"));
        it->setFlipVertical(getBool(e, "flipVertical"));
        it->setIsBackground(getBool(e, "isbackground"));
        if (getBool(e, "isfullscreen")) it->setIsFullScreen(true);
        if (getBool(e, "isbackground2")) it->setIsBackground2(true);
        if (getBool(e, "isbackground3")) it->setIsBackground3(true);
        if (getBool(e, "istrackhand")) {
            it->m_isTrackHand = true;
            it->switchDisplayMode(DisplayMode_TrackHand);
        }
        if (isInt(e, "handact")) it->setHandAct(getInt(e, "handact"));
        it->setX(getFloat(e, "x"));
        it->setY(getFloat(e, "y"));
        it->setZ(getFloat(e, "z"));
        it->setHeight(getFloat(e, "h"));
        it->setWidth(getFloat(e, "w"));
        if (getBool(e, "islandscape")) it->setIsLandscape(true);
        it->setKeepRatio(getBool(e, "keepratio"));
        if (isNum(e, "fps")) it->setFPS(getFloat(e, "fps"));
        appendNextNames(it, e);
        if (isInt(e, "rotationType")) it->setRotationType(getInt(e, "rotationType"));
        if (isBool(e, "enabledepthtest")) it->setEnableDepthTest(getBool(e, "enabledepthtest"));
        if (isBool(e, "hightavo")) it->setHighTavo(getBool(e, "hightavo"));
        if (isBool(e, "betriggered")) it->setBeTriggered(getBool(e, "betriggered"));
        if (isBool(e, "isactiveonce")) it->setIsActiveOnce(getBool(e, "isactiveonce"));
        if (isInt(e, "triggerStart")) it->setTriggerStart(getInt(e, "triggerStart"));
        if (isInt(e, "triggerEnd")) it->setTriggerEnd(getInt(e, "triggerEnd"));
        if (isInt(e, "loopType")) it->setLoopType(getInt(e, "loopType"));
        if (isInt(e, "loopcnt")) it->setLoopCnt(getInt(e, "loopcnt"));
        if (isStr(e, "start_action")) it->setStartAction(getStr(e, "start_action"));
        if (isStr(e, "end_action")) it->setEndAction(getStr(e, "end_action"));
        if (isBool(e, "needtokeepfaceaction")) it->setNeedKeepFaceAction(getBool(e, "needtokeepfaceaction"));
    }
    if (QTreeWidget* t = tree())
        t->clearSelection();
    BaseMeshViewer::clearSelection();
    showSelectedItem();

    // Second pass: the rows that follow a group entry become its members.
    QTreeWidgetItem* g = groupRow(m_group2D);
    for (rapidjson::SizeType i = 0; i < list.Size() && g; ++i) {
        QTreeWidgetItem* r = rows[i];
        if (!r || !isInt(list[i], "childcnt"))
            continue;
        selectOnly(r);
        const int n = getInt(list[i], "childcnt");
        std::printf("group name:%s,childcnt:%d\n", r->text(0).toLocal8Bit().constData(), n);
        Item_2d* group = dynamic_cast<Item_2d*>(itemOf(r));
        if (n <= 0 || !group || r->parent() != g)
            continue;
        const int k = g->indexOfChild(r);
        group->setNodeType(Item2dNodeType_group);
        for (int j = 0; j < n; ++j) {
            if (k + 1 >= itemRowCount(g))
                break;
            QTreeWidgetItem* c = g->child(k + 1);
            Item_2d* member = dynamic_cast<Item_2d*>(itemOf(c));
            if (!member || member->getNodeType() == Item2dNodeType_group)
                break;
            g->removeChild(c);
            r->addChild(c);
            member->setNodeType(Item2dNodeType_member);
        }
        // The last member closes the group.
        if (r->childCount() > 0) {
            if (auto* last = dynamic_cast<Item_2d*>(itemOf(r->child(r->childCount() - 1))))
                last->setNodeType(Item2dNodeType_lastMember);
            r->setExpanded(true);
        } else {
            group->setNodeType(Item2dNodeType_plain);
            m_openWarnings << tr("2D group \"%1\" has no members").arg(r->text(0));
        }
    }
}

void TreeViewController::readArEntries(const Value& list)
{
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const Value& e = list[i];
        if (!e.IsObject() || !isStr(e, "itemname") || !isStr(e, "texpath")) {
            m_openWarnings << tr("AR entry %1: missing name or texture").arg(i);
            continue;
        }
        QTreeWidgetItem* r = addRowToGroup(m_groupAR);
        if (!r) {
            m_openWarnings << tr("AR item \"%1\": no row could be added").arg(QString::fromLocal8Bit(getStr(e, "itemname").c_str()));
            continue;
        }
        selectOnly(r);
        std::printf("itemname:%s\n", getStr(e, "itemname").c_str());
        onItemUpdateName(getStr(e, "itemname"));
        auto* it = dynamic_cast<Item_ar*>(itemOf(r));
        if (!it) {
            std::printf("nullptr\n");
            continue;
        }
        applyTexture(it, resolvePath(getStr(e, "texpath")));
        changeHighResTexture(resolvePath(getStr(e, "texpath")));
        if (has(e, "facepath")) {
            const std::string face = resolvePath(getStr(e, "facepath"));
            changeFace(face);
            if (m_attr.currentItem() == it)
                m_attr.onItemChangeFace(face);
            it->setFacePath(face);
            it->setAdvBlend(getBool(e, "advblend"));
            it->setHighRes(getBool(e, "highres"));
            if (isBool(e, "wrapar"))
                it->setWrapAR(getBool(e, "wrapar"));
            ResourceManager::getInstance()->m_highRes = getBool(e, "highres");
            m_attr.updateArMeshVisibility(it);
        }
    }
}

void TreeViewController::readSarvikEntries(const Value& list)
{
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const Value& e = list[i];
        if (!e.IsObject()) {
            m_openWarnings << tr("Sarvik entry %1 is not an object").arg(i);
            continue;
        }
        if (QTreeWidget* t = tree()) {
            t->clearFocus();
            t->clearSelection();
        }
        selectItemByName("Sarvik image");
        QTreeWidgetItem* r = selectedRow();
        if (!r)
            continue;
        Item_sarvik* it = dynamic_cast<Item_sarvik*>(itemOf(r));
        if (!it) {
            std::printf("nullptr\n");
            continue;
        }
        selectOnly(r);
        const std::string name = getStr(e, "itemname");
        if (!name.empty())
            onItemUpdateName(name);
        std::string tex = resolvePath(getStr(e, "texpath"));
        if (it->getMesh())
            BaseMeshViewer::selectMesh(it->getMesh(), true);
        applyTexture(it, tex);
    }
}

void TreeViewController::readParams(Item* item, const Value& e)
{
    auto* it = dynamic_cast<Item_3d*>(item);
    if (!it || !has(e, "param") || !e["param"].IsArray())
        return;
    for (const Value& p : e["param"].GetArray()) {
        if (!p.IsObject() || !isStr(p, "name"))
            continue;
        auto idx = it->m_paramIndex.find(getStr(p, "name"));
        if (idx == it->m_paramIndex.end() || idx->second < 0 ||
            idx->second >= static_cast<int>(it->m_params.size()))
            continue;
        TemplateParam& rec = it->m_params[static_cast<std::size_t>(idx->second)];
        if (getBool(p, "isStr")) {
            if (isStr(p, "value"))
                rec.m_strValue = getStr(p, "value");
            if (isStr(p, "texpath"))
                rec.m_texPath = resolvePath(getStr(p, "texpath"));
        } else if (getBool(p, "isColor")) {
            rec.m_colorR = getFloat(p, "colorR", rec.m_colorR);
            rec.m_colorG = getFloat(p, "colorG", rec.m_colorG);
            rec.m_colorB = getFloat(p, "colorB", rec.m_colorB);
        } else if (isNum(p, "value")) {
            rec.m_value = getFloat(p, "value");
        }
    }
}

void TreeViewController::read3DEntries(const Value& list)
{
    auto holder = MainDataHolder::getInstance();
    auto res = ResourceManager::getInstance();
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const Value& e = list[i];
        if (!e.IsObject() || !isStr(e, "itemname")) {
            m_openWarnings << tr("3D entry %1: missing name").arg(i);
            continue;
        }
        const std::string name = getStr(e, "itemname");
        QTreeWidgetItem* r = nullptr;
        if (QTreeWidget* t = tree()) {
            t->clearFocus();
            t->clearSelection();
        }
        if (name != "Global Params") {
            r = addRowToGroup(m_group3D);
            if (!r) {
                m_openWarnings << tr("3D item \"%1\": no row could be added").arg(QString::fromLocal8Bit(name.c_str()));
                continue;
            }
            selectOnly(r);
            onItemUpdateName(name);
        } else {
            selectItemByName("Global Params");
            r = selectedRow();
            if (!r)
                continue;
        }
        auto* it = dynamic_cast<Item_3d*>(itemOf(r));
        if (!it) {
            std::printf("nullptr\n");
            continue;
        }
        selectOnly(r);

        std::string mesh = resolvePath(getStr(e, "objpath"));
        if (!mesh.empty()) {
            if (!res->m_sameHost && !fileExists(mesh)) {
                std::printf("mxproj::%s file not exist,try again\n", mesh.c_str());
                std::string d, b, x;
                splitPath(mesh, d, b, x);
                mesh = joinPath(res->m_resFolder, b + x);
            }
            if (!fileExists(mesh)) {
                std::printf("mxproj::%s file not exist\n", mesh.c_str());
                mesh = joinPath(holder->m_rootPath, mesh);
            }
            std::string d, b, x;
            splitPath(mesh, d, b, x);
            std::string lower = x;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!fileExists(mesh)) {
                std::printf("absolute path %s file not exist\n", mesh.c_str());
                it->setObjName(std::string());
                m_openWarnings << tr("3D item \"%1\": mesh file not found").arg(QString::fromLocal8Bit(name.c_str()));
            } else if (lower.find(".obj") != std::string::npos || lower.find(".fbx") != std::string::npos) {
                on3dMeshChanged(mesh);
            }
        }
        selectOnly(r);
        const std::string tex = resolvePath(getStr(e, "texpath"));
        if (!tex.empty())
            applyTexture(it, tex);
        if (isStr(e, "weightMapPath")) it->setWeightMapPath(resolvePath(getStr(e, "weightMapPath")));
        if (isStr(e, "weightMapName")) it->setWeightMapName(getStr(e, "weightMapName"));
        it->setPosition(getFloat(e, "px"), getFloat(e, "py"), getFloat(e, "pz"));
        it->setRotation(getFloat(e, "rx"), getFloat(e, "ry"), getFloat(e, "rz"));
        it->setScale(getFloat(e, "sx"), getFloat(e, "sy"), getFloat(e, "sz"));
        readParams(it, e);

        if (!has(e, "childs") || !e["childs"].IsArray())
            continue;
        const Value& childs = e["childs"];
        for (rapidjson::SizeType j = 0; j < childs.Size(); ++j) {
            const Value& h = childs[j];
            if (QTreeWidget* t = tree()) {
                t->clearFocus();
                t->clearSelection();
            }
            QTreeWidgetItem* s = static_cast<int>(j) < r->childCount() ? r->child(static_cast<int>(j)) : nullptr;
            if (!s) {
                core::Prompt::instance().warn(nullptr, tr("Warning!"), tr("Failed to load model!"));
                m_openWarnings << tr("3D item \"%1\": sub-mesh %2 is missing").arg(QString::fromLocal8Bit(name.c_str())).arg(j);
                continue;
            }
            attrShowUI(itemOf(s));
            attrUpdateUI();
            selectOnly(s);
            if (!h.IsObject())
                continue;
            onItemUpdateName(getStr(h, "itemname"));
            auto* sub = dynamic_cast<Item_3d*>(itemOf(s));
            if (!sub) {
                std::printf("nullptr\n");
                continue;
            }
            const std::string stex = resolvePath(getStr(h, "texpath"));
            if (!stex.empty())
                applyTexture(sub, stex);
            if (isStr(h, "weightMapPath")) sub->setWeightMapPath(resolvePath(getStr(h, "weightMapPath")));
            if (isStr(h, "weightMapName")) sub->setWeightMapName(getStr(h, "weightMapName"));
            sub->setPosition(getFloat(h, "px"), getFloat(h, "py"), getFloat(h, "pz"));
            sub->setRotation(getFloat(h, "rx"), getFloat(h, "ry"), getFloat(h, "rz"));
            sub->setScale(getFloat(h, "sx"), getFloat(h, "sy"), getFloat(h, "sz"));
            readParams(sub, h);
            readTriggerFields(sub, h);
            appendNextNames(sub, h);
        }
    }
}

void TreeViewController::readAnimEntries(const Value& list)
{
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const Value& e = list[i];
        if (!e.IsObject()) {
            m_openWarnings << tr("Animation entry %1 is not an object").arg(i);
            continue;
        }
        QTreeWidgetItem* r = addRowToGroup(m_groupAnim);
        if (!r) {
            m_openWarnings << tr("Animation \"%1\": no row could be added").arg(QString::fromLocal8Bit(getStr(e, "itemname").c_str()));
            continue;
        }
        const std::string name = getStr(e, "itemname");
        if (!name.empty())
            onItemUpdateName(name);
        const std::string fbx = resolvePath(getStr(e, "fbxPath"));
        if (!fbx.empty())
            pushAnimation2Queue(fbx);
        auto* it = dynamic_cast<Item_anim*>(itemOf(selectedRow()));
        if (!it) {
            std::printf("nullptr anim\n");
            continue;
        }
        const std::string mesh = getStr(e, "itemMesh");
        if (!mesh.empty())
            it->m_itemMesh = mesh;  // ATTR-HOOK: AttrController::onCurrentAnimChanged(mesh)
        const std::string head = getStr(e, "headNode");
        if (!head.empty())
            onAnimUpdateHead(head);
        readTriggerFields(it, e);
        if (isBool(e, "physical"))
            it->setPhysical(getBool(e, "physical"));
        appendNextNames(it, e);
    }
}
