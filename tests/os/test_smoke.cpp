/*
 * Checks TempRoot writes a file into a nested folder and reads back the text.
 */
#include <gtest/gtest.h>

#include "support/TempRoot.h"

TEST(Smoke, TempRootWritesAndReads)
{
    mxtest::TempRoot root;
    const std::string p = root.write("a/b.txt", "hello");
    EXPECT_EQ(mxtest::TempRoot::read(p), "hello");
}
