// string_format: exact lengths, long texts, the instantiations the system uses.
#include "common/string_format.h"

#include <gtest/gtest.h>

TEST(StringFormat, Table) {
    EXPECT_EQ(string_format("%s-%s", "a", "b"), "a-b");
    EXPECT_EQ(string_format("%s", ""), "");
    EXPECT_EQ(string_format("v%lu", 18446744073709551615UL), "v18446744073709551615");
    EXPECT_EQ(string_format("Num%u", 7u), "Num7");
    EXPECT_EQ(string_format("%s INTEGER(%d)", "Id", -3), "Id INTEGER(-3)");
    EXPECT_EQ(string_format("%u:%s", 2u, "Jobs"), "2:Jobs");
    EXPECT_EQ(string_format("%s%s%s%s%s", "a", "b", "c", "d", "e"), "abcde");
    EXPECT_EQ(string_format("%s < %lu", "Time", 5UL), "Time < 5");
}

TEST(StringFormat, LongTextComesBackWhole) {
    const std::string big(5000, 'x');
    const std::string out = string_format("[%s]", big.c_str());
    ASSERT_EQ(out.size(), 5002u);
    EXPECT_EQ(out.substr(1, 5000), big);
}

TEST(StringFormat, EncodingErrorGivesEmptyText) {
    // A lone surrogate cannot be converted in the C locale: snprintf reports -1.
    EXPECT_EQ(string_format("%lc", static_cast<unsigned int>(0xD800)), "");
}
