#pragma once

#include <QString>

#include <string>
#include <vector>

class Item;

/// The outcome of one pack step: ok, or the reason it failed as the user reads it (translated,
/// naming the file and the cause). Steps that stop the pack return it and their callers pass it
/// up unchanged; the main window shows the reason of a failed pack.
struct PackResult
{
    bool ok = true;
    QString error;
    /// The step has shown the reason in a message box already; callers only log it.
    bool shown = false;

    static PackResult success() { return PackResult(); }
    static PackResult failure(const QString &reason) { return PackResult{false, reason, false}; }
};

/// Everything one pack reads that is not an item's own data: where it writes, how it encodes
/// textures and which items it packs. PackController::pack builds one from the data holder and
/// hands it to every step; tests build their own.
struct PackContext
{
    /// The editor's root folder and its data folder (<root>/data unless the holder says other).
    std::string root, dataFolder;
    /// The project whose folders the steps write (the data holder's project name) and the name
    /// of the running pack, which the zip step and the script stamps use; equal for every caller.
    std::string projectName, packName;
    /// <root>/Projects/<project name> and its out/ folder (with a trailing '/').
    std::string projectFolder, outFolder;
    /// The project's template as stored (a relative path or a name) and its resolved folder.
    std::string projectTemplate, templateFolder;
    /// ProjectType and BundleType of the project.
    int projectType = 0, bundleType = 0;
    /// 0 WebP, 1 ETC (PNG converted to KTX); with ETC, 1 asks the tool for its slow mode.
    int textureFormat = 0, etcHighQuality = 0;
    /// True when the last AR item of the items, in list order, has "wrapar" set.
    bool wrapAr = false;
    /// The project's items in list order (owned by the data holder).
    std::vector<Item *> items;
    /// How often and how far apart the Sarvik step looks for the project's avatar file.
    int sarvikLooks = 11, sarvikIntervalMs = 1000;

    /// The context of the open project: the data holder's folders, settings and items, with
    /// packName (the holder's project name when empty) as the name of the pack.
    static PackContext fromHolder(const std::string &packName = std::string());
    /// True when the project template is an animation template.
    bool animationTemplate() const;
    /// Recomputes wrapAr from items.
    void scanWrapAr();
};
