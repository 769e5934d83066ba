#pragma once

// The project file (<name>.mxproj) as a format of its own: bytes to a plain record of the project
// and a record back to bytes. No widgets, no items: the tree controller adapts between this
// record and the item tree. Paths are kept as the file holds them (relative to the program
// folder, backslash form); the adapter resolves them.
#include <cstdint>
#include <string>
#include <vector>

namespace mxproj {

/// One tunable parameter of a 3D item.
struct Param
{
    std::string name;
    bool isTex = false;
    bool isStr = false;
    bool isColor = false;
    std::string strValue;   ///< isStr
    std::string texPath;    ///< isStr; the parameter's texture
    bool hasTexPath = false;
    float value = 0.0f;     ///< neither isStr nor isColor
    bool hasValue = false;
    float colorR = 0.0f, colorG = 0.0f, colorB = 0.0f;  ///< isColor
};

/// A key read from the file, remembered so that absent optional keys keep the item's defaults.
struct Presence
{
    std::vector<std::string> keys;
    bool has(const char* key) const;
    void add(const char* key) { keys.emplace_back(key); }
};

/// Trigger settings of sub-mesh and animation entries (the lower-case key set).
struct Triggers
{
    float fps = 0.0f;
    std::int32_t triggerStart = 0;
    std::string startAction;
    bool beTriggered = false;
    bool isActiveOnce = false;
    bool needKeepFaceAction = false;
    std::int32_t triggerEnd = 0;
    std::string endAction;
    std::int32_t loopType = 0;
    std::int32_t loopCnt = 0;
    std::vector<std::string> next;
};

struct Entry2d
{
    std::string itemname, texpath;
    bool flipHorizontal = false, flipVertical = false, isbackground = false;
    bool isbackground2 = false, isbackground3 = false, istrackhand = false;
    std::int32_t handact = 0;
    bool isfullscreen = false, islandscape = false, enabledepthtest = false, hightavo = false;
    bool betriggered = false, isactiveonce = false, keepratio = false;
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f, h = 1.0f;
    float fps = 0.0f;
    std::int32_t rotationType = 0, triggerStart = 0, triggerEnd = 0, loopType = 0, loopcnt = 0;
    std::string startAction, endAction;
    bool needKeepFaceAction = false;
    std::int32_t nodetype = 0;
    std::int32_t childcnt = 0;
    std::vector<std::string> next;
    Presence present;
};

struct EntryAr
{
    std::string itemname, texpath, facepath;
    bool advblend = false, highres = false, wrapar = false;
    Presence present;
};

struct Transform
{
    float p[3] = {0, 0, 0};
    float r[3] = {0, 0, 0};
    float s[3] = {0, 0, 0};
};

struct EntryChild
{
    /// "nodename": the mesh node the sub-mesh was made from (absent in older files).
    std::string nodename;
    std::string itemname, weightMapPath, weightMapName, texpath, texname;
    Transform transform;
    std::vector<Param> params;
    Triggers triggers;
    Presence present;
};

struct Entry3d
{
    std::string itemname, objpath, objname, texpath, texname, weightMapPath, weightMapName;
    Transform transform;
    std::vector<Param> params;
    std::vector<EntryChild> childs;
    Presence present;
};

struct EntryAnim
{
    std::string itemname, fbxName, fbxPath, animName, itemMesh, headNode;
    Triggers triggers;
    bool physical = false;
    Presence present;
};

struct EntrySarvik
{
    std::string itemname, texpath;
};

/// Why a project file was refused, or an entry of it skipped: an English text with places %1
/// and %2 for the values in arg1 and arg2 (args of them are used). The texts are translated
/// under the context "ProjectFile"; english() fills them in.
struct Refusal
{
    const char* text = "";
    std::string arg1, arg2;
    int args = 0;
    std::string english() const;
};

/// The whole project as the file holds it.
struct Project
{
    std::string projectname;
    std::int32_t projecttype = 3;
    std::int32_t bundletype = -1;
    std::string hostname;
    bool hasHostname = false;
    std::string templ;   ///< "template": the template folder, relative to the program folder
    bool hasTemplate = false;
    std::int32_t body = 1;
    bool hasBody = false;
    std::vector<Entry2d> list2d;
    std::vector<EntryAr> listAr;
    std::vector<Entry3d> list3d;
    std::vector<EntryAnim> listAnim;
    std::vector<EntrySarvik> listSarvik;
    bool has2d = false, hasAr = false, has3d = false, hasAnim = false, hasSarvik = false;
    std::int32_t texFormat = 0;
    bool hasTexFormat = false;
    /// Entries the reader could not take, one line each (translated like a refusal); they are
    /// left out of the lists.
    std::vector<Refusal> warnings;
};


/// Reads the bytes of a project file. False with a one-line English reason when the text is
/// no JSON (or nests too deep), is no object, has no string "projectname", or when a root
/// member has the wrong kind (a number that is not a number, a list that is not a list).
/// Entries that cannot be read are skipped with a warning.
bool parse(const std::string& bytes, Project& out, std::string* reason);
bool parse(const std::string& bytes, Project& out, Refusal* refusal);

/// Reads the file at path and checks that it is the project of that file name
/// ("projectname" equals the file name without folder and extension).
bool readFile(const std::string& path, Project& out, std::string* reason);
bool readFile(const std::string& path, Project& out, Refusal* refusal);

/// The compact JSON text of a project, keys in the order the format defines.
std::string serialise(const Project& project);
/// The compact JSON text of one 2D entry.
std::string serialiseEntry(const Entry2d& entry);

} // namespace mxproj
