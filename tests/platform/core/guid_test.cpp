/*
 * Checks the GUID helpers. guidToString writes the braced, upper-case, zero-padded text, and
 * guidFromString reads it back in either case and refuses malformed text. guidFromExactString
 * accepts only the exact text guidToString would write, and newGuid yields distinct version-4
 * values.
 */
#include "platform/core/guid.h"

#include <gtest/gtest.h>
#include <set>

using namespace winsys;

TEST(Guid, TextFormRoundTrips) {
    // Small field values show the padding: 0xABCD prints as 0000ABCD, and the eight trailing bytes
    // split as two, then six.
    win::GUID g{0x0000ABCD, 0x00EF, 0x0A12, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    EXPECT_EQ(guidToString(g), "{0000ABCD-00EF-0A12-0123-456789ABCDEF}");
    EXPECT_EQ(guidToString({0xFEDCBA98, 0xF00F, 0x10A0, {0xFF, 0x00, 0xA5, 0x5A, 0x0F, 0xF0, 0x12, 0x21}}),
              "{FEDCBA98-F00F-10A0-FF00-A55A0FF01221}");
    auto back = guidFromString("{0000abcd-00ef-0a12-0123-456789abcdef}");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, g);
}

TEST(Guid, BadTextIsRefused) {
    // The cases are empty text, empty braces, no braces, a non-hex digit, a misplaced dash and a
    // missing closing brace.
    for (const char* bad : {"", "{}", "0000ABCD-00EF-0A12-0123-456789ABCDEF", "{0000ABCD-00EF-0A12-0123-456789ABCDEG}",
                            "{0000ABCD00EF-0A12-0123-456789ABCDEF0}", "{0000ABCD-00EF-0A12-0123-456789ABCDEF"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(guidFromString(bad));
    }
}

TEST(Guid, ExactTextIsOnlyTheOneGuidToStringWrites) {
    const struct {
        const char* text;
        bool exact;
    } cases[] = {
        {"{0000ABCD-00EF-0A12-0123-456789ABCDEF}", true},
        {"{0000abcd-00ef-0a12-0123-456789abcdef}", false},
        {"{0000ABCD-00EF-0A12-0123-456789ABCDEf}", false},
        {"{0000aBCD-00EF-0A12-0123-456789ABCDEF}", false},
        {"{0000ABCD-00EF-0A12-0c23-456789ABCDEF}", false},
        {"0000ABCD-00EF-0A12-0123-456789ABCDEF", false},
        {"{0000ABCD-00EF-0A12-0123-456789ABCDEG}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto g = guidFromExactString(c.text);
        EXPECT_EQ(g.has_value(), c.exact);
        if (g) {
            EXPECT_EQ(guidToString(*g), c.text);
        }
    }
}

TEST(Guid, NewGuidsAreVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        auto g = newGuid();
        std::string t = guidToString(g);
        EXPECT_EQ(t.size(), 38u);
        // Index 15 is the first digit of the third group, and 20 is where the fourth group starts.
        EXPECT_EQ(t[15], '4');
        EXPECT_NE(t.find_first_of("89AB", 20), std::string::npos);
        EXPECT_TRUE(seen.insert(t).second);
    }
}
