/*
 * Checks AtomID as a value made of a category text and a number: when it counts as empty, what its
 * setters return, and that copies share nothing with their source.
 */
#include <gtest/gtest.h>

#include "AtomID.h"

TEST(AtomID, EmptinessDependsOnTheCategoryAlone) {
    const struct {
        const char* label;
        const char* category;
        int number;
        int empty;
    } cases[] = {
        {"empty category with a number", "", 5, 1},
        {"null category", nullptr, 3, 1},
        {"problem without a number", "Problem:", -1, 0},
        {"question with a number", "Question:", 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AtomID id(c.category, c.number);
        EXPECT_EQ(c.empty, id.IsEmpty());
        EXPECT_EQ(c.number, id.number());
        EXPECT_STREQ(c.category ? c.category : "", id.category());
        // The setter returns the new number, and the unchanged emptiness below shows that the
        // number plays no part in it.
        EXPECT_EQ(42, id.number(42));
        EXPECT_EQ(c.empty, id.IsEmpty());
    }
    AtomID none;
    EXPECT_EQ(1, none.IsEmpty());
    EXPECT_EQ(-1, none.number());
    // Giving a category is enough to end emptiness, although the number is still -1.
    EXPECT_STREQ("Action:", none.category(CString("Action:")));
    EXPECT_EQ(0, none.IsEmpty());
}

TEST(AtomID, CopiesAreIndependentValues) {
    AtomID original("Problem:", 7);
    AtomID copy(original);
    AtomID assigned;
    assigned = original;
    // The source changes only after both copies exist, so shared storage would show up in them.
    original.category(CString("Action:"));
    original.number(8);
    for (AtomID* id : {&copy, &assigned}) {
        EXPECT_STREQ("Problem:", id->category());
        EXPECT_EQ(7, id->number());
    }
    CString out = copy.category();
    out += "changed";
    EXPECT_STREQ("Problem:", copy.category());
}
