/*
 * Checks CString as a value type: construction from null, copying, growth, formatting, substrings,
 * raw buffer access and comparison. Text is often compared through the implicit conversion to
 * const char*, which reads only up to the terminator, so length checks are added where the text
 * and the stored length could drift apart. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "afx/CString.h"

TEST(CString, DefaultAndNullTextAreEmpty) {
    CString a;
    CString b(static_cast<const char*>(nullptr));
    CString c("x");
    c = static_cast<const char*>(nullptr);
    for (const CString* s : {&a, &b, &c}) {
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_EQ(0, s->GetLength());
        EXPECT_STREQ("", static_cast<const char*>(*s));
    }
}

TEST(CString, CopiesAreIndependent) {
    CString a("abc");
    CString b(a);
    b.SetAt(0, 'X');
    b += "def";
    EXPECT_STREQ("abc", a);
    EXPECT_STREQ("Xbcdef", b);
    CString moved(std::move(b));
    EXPECT_STREQ("Xbcdef", moved);
    EXPECT_TRUE(b.IsEmpty());  // a moved-from string is empty, never dangling
}

TEST(CString, AppendingItselfKeepsBothHalves) {
    CString s("ab");
    for (int i = 0; i < 10; ++i) s += s;  // forces growth while reading the old block
    // Ten doublings turn 2 characters into 2048, that is 1024 pairs, so even indexes must hold 'a'
    // and odd ones 'b'.
    EXPECT_EQ(2 << 10, s.GetLength());
    EXPECT_EQ(std::string(1024, 'a').size(), static_cast<size_t>(s.GetLength() / 2));
    for (int i = 0; i < s.GetLength(); ++i) ASSERT_EQ(i % 2 ? 'b' : 'a', s[i]) << "at " << i;
}

TEST(CString, FormatMatchesTheRuntimeConversions) {
    struct Row {
        const char* expected;
        CString actual;
    };
    CString longText('x', 5000);
    CString q12, qMinus3, seven, wide;
    q12.Format("%s%d", "Q", 12);
    qMinus3.Format("%s%d", "Q", -3);
    seven.Format("%s%d", "", 7);
    // A variadic call applies no conversion to const char*, so the pointer is passed explicitly.
    // The result is 'a', '|' and 5000 characters: 5002.
    wide.Format("%s|%s", "a", longText.GetString());
    const Row rows[] = {{"Q12", q12}, {"Q-3", qMinus3}, {"7", seven}};
    for (const Row& r : rows) EXPECT_STREQ(r.expected, r.actual);
    EXPECT_EQ(5002, wide.GetLength());
}

// The length is measured by the same function that writes the text: conversions on which
// printf families disagree (hh, L) give a string whose length is its text's.
TEST(CString, FormatLengthIsTheTextsForEveryConversion) {
    struct Row {
        const char* label;
        CString actual;
        const char* expected;
    };
    CString hhd, hhu, lf, mixed;
    // The arguments arrive as int and are cut to 8 bits: 300 - 256 = 44, and -129 + 256 = 127.
    hhd.Format("%hhd|%hhd", 300, -129);  // taken as char: 44 and 127
    hhu.Format("%hhu", 511);             // 255
    lf.Format("%Lf|%.2Lf", 1.5L, -2.25L);
    mixed.Format("[%hhd %Lf %s %d]", 257, 0.125L, "x", 42);
    const Row rows[] = {
        {"%hhd", hhd, "44|127"},
        {"%hhu", hhu, "255"},
        {"%Lf", lf, "1.500000|-2.25"},
        {"mixed", mixed, "[1 0.125000 x 42]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_STREQ(r.expected, r.actual);
        EXPECT_EQ(static_cast<int>(std::strlen(r.expected)), r.actual.GetLength());
        // strlen stops at the first terminator, so this also fails if the stored length counts a
        // terminator or anything after it.
        EXPECT_EQ(static_cast<size_t>(r.actual.GetLength()), std::strlen(r.actual.GetString()));
    }
}

// Out-of-range arguments are clamped, not refused: Mid(-3, 2) starts at 0 and still takes 2
// characters, while Mid(4, 100) stops at the end.
TEST(CString, SubstringsClampTheirBounds) {
    const CString s("abcdef");
    struct Row {
        CString got;
        const char* want;
    } rows[] = {
        {s.Mid(2, 2), "cd"}, {s.Mid(4, 100), "ef"}, {s.Mid(-3, 2), "ab"}, {s.Mid(9), ""},
        {s.Left(0), ""},     {s.Left(99), "abcdef"}, {s.Right(2), "ef"},  {s.Right(-1), ""},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(rows[i].want, rows[i].got);
    }
    EXPECT_EQ(2, s.Find('c'));
    EXPECT_EQ(-1, s.Find('c', 3));
    EXPECT_EQ(3, s.Find("de"));
    EXPECT_EQ(-1, s.Find("xyz"));
    EXPECT_EQ('\0', s.GetAt(6));
}

TEST(CString, BufferAccessSetsTheLength) {
    CString s("keep");
    char* p = s.GetBuffer(260);
    std::strcpy(p, "a path that was filled by an API");
    s.ReleaseBuffer();
    EXPECT_EQ(32, s.GetLength());
    p = s.GetBuffer(0);
    // Ending the text by hand at index 3 makes ReleaseBuffer without an argument measure 3
    // characters; the later call with 2 sets the length directly.
    p[3] = '\0';
    s.ReleaseBuffer();
    EXPECT_STREQ("a p", s);
    s.GetBuffer(10);
    s.ReleaseBuffer(2);
    EXPECT_STREQ("a ", s);
}

TEST(CString, ComparesLikeStrcmp) {
    EXPECT_TRUE(CString("a") == "a");
    EXPECT_TRUE(CString("a") < CString("b"));
    EXPECT_TRUE(CString() == static_cast<const char*>(nullptr));
    EXPECT_EQ(0, CString("ABC").CompareNoCase("abc"));
    EXPECT_EQ(CString("ab") + "c" + 'd', CString("abcd"));
}
