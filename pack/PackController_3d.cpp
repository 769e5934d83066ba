#include "pack/PackController.h"

#include <cstdio>

// The 3D item, skeleton, blend-shape and Avix packers need the FBX conversion. Until they are
// built, these entries report so and fail; the pipeline calls them exactly as it will then.

bool PackController::pack3d()
{
    std::printf("PackController::pack3d: 3D packing is not built yet\n");
    return false;
}

bool PackController::packAvatar()
{
    std::printf("PackController::packAvatar: avatar packing is not built yet\n");
    return false;
}

bool PackController::packCamera()
{
    std::printf("PackController::packCamera: camera packing is not built yet\n");
    return false;
}
