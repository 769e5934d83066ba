// The project file (.mxproj) reader on bytes held in memory.
#include "FuzzTarget.h"

#if __has_include("tree/ProjectFile.h")
#include "tree/ProjectFile.h"
#else
#include "platform/io/JsonParse.h"
#endif

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
#if __has_include("tree/ProjectFile.h")
    mxproj::Project project;
    std::string reason;
    if (mxproj::parse(bytes, project, &reason))
        mxproj::serialise(project);
#else
    // Until the project reader has an in-memory entry point, its first stage: the JSON text.
    rapidjson::Document doc;
    mx::parseJson(bytes, doc);
#endif
    return 0;
}
