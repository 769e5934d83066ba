#pragma once

#include <functional>
#include <string>

namespace mxtest {

/// A fresh temporary folder for one test, removed with everything in it when the object dies.
/// `path()` has no trailing '/'. `cd()` makes it the working folder until destruction.
class TempRoot
{
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return m_path; }
    /// Returns path() + "/" + relative.
    std::string file(const std::string& relative) const;
    /// Writes bytes to a file under the root (folders created), returns its full path.
    std::string write(const std::string& relative, const std::string& bytes) const;
    /// Copies a file or folder of the shipped runtime folder (build/runtime/<relative>) to the
    /// same place under the root, or to `to` when given; returns the copy's full path.
    std::string copyShipped(const std::string& relative, const std::string& to = std::string()) const;
    /// Reads a whole file; empty when missing.
    static std::string read(const std::string& fullPath);
    /// Makes the root the working folder; the old one comes back at destruction.
    void cd();

private:
    std::string m_path;
    std::string m_oldCwd;
};

/// Returns true when a GL context can be made (an X display is present).
bool haveDisplay();

/// Runs close once the tests have run, before the application and its display connection end:
/// a GL context that lives for the whole program is closed there. Closing the display first
/// would leave the software GL's worker threads waiting for a context that never ends them.
void beforeDisplayCloses(std::function<void()> close);

/// Runs what beforeDisplayCloses was given, last given first (the test main calls it).
void runBeforeDisplayCloses();

} // namespace mxtest
