// Template parameter files: the annotation scan over the whole text, then each annotation's JSON.
#include "FuzzTarget.h"

#include "core/TemplateParam.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const TemplateAnnotation& a : findTemplateAnnotations(text))
        TemplateParam(a.kind, a.name, a.text);
    TemplateParam("uniform", "u_fuzz", text);
    return 0;
}
