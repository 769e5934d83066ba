/*
 * Finds an external program without running anything: first it tries the given shipped paths in
 * order, then bare names on the search path. findSevenZip builds its three shipped candidates from
 * a program folder. Trailing slashes are stripped, but a lone "/" is kept, so "/opt/app//" gives
 * the prefix "/opt/app/". An empty root leaves the candidates relative, such as "data/tools/7z".
 */
#include "platform/os/ToolFinder.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

namespace mxos {

std::string findTool(const std::vector<std::string>& shippedPaths,
                     const std::vector<std::string>& namesOnPath)
{
    for (const std::string& path : shippedPaths) {
        const QFileInfo info(QString::fromStdString(path));
        if (info.isFile() && info.isExecutable())
            return path;
    }
    for (const std::string& name : namesOnPath) {
        // A name with a folder part would be looked up relative to the working folder.
        if (name.empty() || name.find('/') != std::string::npos)
            continue;
        const QString found = QStandardPaths::findExecutable(QString::fromStdString(name));
        if (!found.isEmpty())
            return found.toStdString();
    }
    return std::string();
}

std::string findSevenZip(const std::string& root)
{
    std::string base = root;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string prefix = base.empty() ? std::string() : base + "/";
    return findTool({prefix + "data/tools/7z", prefix + "bins/7zz", prefix + "bins/7z"},
                    {"7zz", "7z"});
}

} // namespace mxos
