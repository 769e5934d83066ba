/*
 * Makes one temporary folder per TempRoot with mkdtemp and removes the whole tree when the object
 * dies, after putting back the working folder if cd() changed it. File helpers resolve paths under
 * that root, and copyShipped copies from MX_RUNTIME_DIR. A process-wide list holds the closers
 * given to beforeDisplayCloses, which runBeforeDisplayCloses runs newest first. haveDisplay checks
 * whether the application object is a QApplication.
 */
#include "TempRoot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <unistd.h>

#include <QApplication>

namespace fs = std::filesystem;

namespace mxtest {

TempRoot::TempRoot()
{
    std::string tmpl = (fs::temp_directory_path() / "mxtest-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer of a
    // non-const string.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_path = tmpl;
}

TempRoot::~TempRoot()
{
    // m_oldCwd is set only by cd(). The old working folder comes back before the folder is
    // removed.
    if (!m_oldCwd.empty()) {
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
    }
    std::error_code ec;
    // The error_code overload makes a failed removal quiet, so the destructor never throws.
    fs::remove_all(m_path, ec);
}

std::string TempRoot::file(const std::string& relative) const
{
    return m_path + "/" + relative;
}

std::string TempRoot::write(const std::string& relative, const std::string& bytes) const
{
    const fs::path p = fs::path(m_path) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

std::string TempRoot::copyShipped(const std::string& relative, const std::string& to) const
{
    const fs::path from = fs::path(MX_RUNTIME_DIR) / relative;
    if (!fs::exists(from))
        throw std::runtime_error("not in the runtime folder: " + from.string());
    // An empty `to` copies to the same relative path under the root.
    const fs::path dest = fs::path(m_path) / (to.empty() ? relative : to);
    fs::create_directories(dest.parent_path());
    fs::copy(from, dest, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return dest.string();
}

std::string TempRoot::read(const std::string& fullPath)
{
    std::ifstream in(fullPath, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void TempRoot::cd()
{
    // Only the first cd() records the folder, so repeated calls still restore the original one.
    if (m_oldCwd.empty())
        m_oldCwd = fs::current_path().string();
    fs::current_path(m_path);
}

namespace {

std::vector<std::function<void()>>& displayClosers()
{
    static std::vector<std::function<void()>> closers;
    return closers;
}

} // namespace

void beforeDisplayCloses(std::function<void()> close)
{
    displayClosers().push_back(std::move(close));
}

void runBeforeDisplayCloses()
{
    auto& closers = displayClosers();
    while (!closers.empty()) {
        // The closer leaves the list before it runs, so a closer it registers during the call runs
        // next in this loop.
        const std::function<void()> close = std::move(closers.back());
        closers.pop_back();
        close();
    }
}

bool haveDisplay()
{
    // The test main makes a QApplication only when the X server answered.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace mxtest
