#pragma once

// The open project's word on files outside its folder, as a test sets it: while it lives, every
// read asks it (then the one before it again). Strict, it lets only the files agreed to and those directly in the folders of
// chosen files be read; otherwise everything.
#include <filesystem>
#include <set>
#include <string>

#include "core/ProjectReads.h"

namespace mxtest {

class TestConsent final : public mx::OutsideReads
{
public:
    explicit TestConsent(bool strictReads = false) : strict(strictReads), m_before(mx::setOutsideReads(this)) {}
    ~TestConsent() override { mx::setOutsideReads(m_before); }
    TestConsent(const TestConsent&) = delete;
    TestConsent& operator=(const TestConsent&) = delete;

    bool mayReadOutside(const std::string& path) const override
    {
        return !strict || agreed.count(path) ||
               folders.count(std::filesystem::path(path).parent_path().string());
    }
    std::string carriedFolder() const override { return carried; }
    void agree(const std::string& path) { agreed.insert(std::filesystem::path(path).lexically_normal().string()); }
    void choose(const std::string& path)
    {
        agree(path);
        folders.insert(std::filesystem::path(path).lexically_normal().parent_path().string());
    }

    bool strict = false;
    std::set<std::string> agreed, folders;
    std::string carried;

private:
    const mx::OutsideReads* m_before;
};

} // namespace mxtest
