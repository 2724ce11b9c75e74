#include <gtest/gtest.h>

#include "afx/Afx.h"

TEST(CString, DefaultAndNullTextAreEmpty) {
    CString a;
    CString b(static_cast<const char*>(nullptr));
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(0, b.GetLength());
    EXPECT_STREQ("", static_cast<const char*>(b));
}
