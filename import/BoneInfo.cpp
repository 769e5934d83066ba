/*
 * Orders and matches bone records by their index; a null on either side gives false.
 */
#include "import/BoneInfo.h"

bool compareBoneIndex(const BoneInfo* a, const BoneInfo* b)
{
    return a && b && a->index < b->index;
}

bool equalBoneIndex(const BoneInfo* a, const BoneInfo* b)
{
    return a && b && a->index == b->index;
}
