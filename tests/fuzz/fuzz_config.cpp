// The editor configuration and the face-action list, read from a data folder of our own.
#include "FuzzTarget.h"

#include "core/MainDataHolder.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string dataPath = mxfuzz::scratchFile("data");
    mxfuzz::writeFile(dataPath + "/config/mxconfig.json", data, size);
    mxfuzz::writeFile(dataPath + "/tools/actions_en.json", data, size);
    MainDataHolder holder;
    holder.m_dataPath = dataPath;
    holder.m_language = 0;
    holder.loadConfig();
    holder.loadFaceActions();
    holder.faceActionList();
    return 0;
}
