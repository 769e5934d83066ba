#pragma once

// Every test that touches the process-wide data holder leaves it as it found it: the holder's
// paths are put back and everything else returns to the state init() leaves (no items, default
// settings, no configuration, no template parameters).
#include <array>
#include <memory>
#include <string>

#include "core/MainDataHolder.h"

namespace mxtest {

class HolderReset
{
public:
    HolderReset()
        : m_holder(MainDataHolder::getInstance())
    {
        for (std::size_t i = 0; i < kPaths.size(); ++i)
            m_paths[i] = (*m_holder).*kPaths[i];
    }
    ~HolderReset() { restore(); }
    HolderReset(const HolderReset&) = delete;
    HolderReset& operator=(const HolderReset&) = delete;

    /// Puts the paths back and resets the rest at once (the destructor does it too).
    void restore()
    {
        m_holder->resetState();
        for (std::size_t i = 0; i < kPaths.size(); ++i)
            (*m_holder).*kPaths[i] = m_paths[i];
    }

private:
    using PathField = std::string MainDataHolder::*;
    static constexpr std::array<PathField, 14> kPaths = {
        &MainDataHolder::m_rootPath,          &MainDataHolder::m_dataPath,
        &MainDataHolder::m_projectsPath,      &MainDataHolder::m_templatesPath,
        &MainDataHolder::m_3dScriptPath,      &MainDataHolder::m_avixScriptPath,
        &MainDataHolder::m_avixClothesScriptPath, &MainDataHolder::m_refHeadObjPath,
        &MainDataHolder::m_refHeadExObjPath,  &MainDataHolder::m_defaultArTexPath,
        &MainDataHolder::m_arExTexPath,       &MainDataHolder::m_defaultFrameTexPath,
        &MainDataHolder::m_templatePath,      &MainDataHolder::m_projectPath,
    };
    std::shared_ptr<MainDataHolder> m_holder;
    std::array<std::string, 14> m_paths;
};

} // namespace mxtest
