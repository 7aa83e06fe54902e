// UUID text validation, parsing, formatting, emptiness and generation.
#include "common/uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// Pins the text form of UUID in both directions: which texts are accepted, how they fill the
// fields and how the fields print again. Rejected text leaves the empty, all-zero value, so
// emptiness is checked along with parsing. Generated values then pass through the same formatter
// and validator.
TEST(Uuid, TextValidationAndParsing) {
    struct Case {
        const char* text;
        const char* expected;  // isUUIDString's result; "" for rejected texts
    };
    const Case cases[] = {
        {"00112233-4455-6677-8899-aabbccddeeff", "00112233-4455-6677-8899-aabbccddeeff"},
        {"{00112233-4455-6677-8899-aabbccddeeff}", "00112233-4455-6677-8899-aabbccddeeff"},
        {"{00112233-4455-6677-8899-aabbccddeeff", ""},   // brace at one end only
        {"00112233-4455-6677-8899-aabbccddeeff}", ""},
        {"00112233-4455-6677-8899-aabbccddeeff0", ""},   // one character too many
        {"0011223-34455-6677-8899-aabbccddeeff", ""},    // hyphen out of place
        {"00112233-4455-6677-8899-aabbccddeefg", ""},    // a letter after f
        {"00112233445566778899aabbccddeeff0000", ""},    // 36 hex digits, no hyphens
        {"00112233-4455-6677-8899-aabbccddeef", ""},     // too short
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UUID::isUUIDString(c.text), c.expected) << c.text;
        UUID value;
        // The expected text doubles as a flag: when it is non-empty, fromStr must succeed and the
        // value must not be empty.
        EXPECT_EQ(value.fromStr(c.text), *c.expected != '\0') << c.text;
        EXPECT_EQ(value.isEmpty(), *c.expected == '\0') << c.text;
    }
    EXPECT_EQ(UUID::isUUIDString(nullptr), "");
}

TEST(Uuid, FieldLayoutAndUpperCaseText) {
    const UUID value("{00112233-4455-6677-8899-aabbccddeeff}");
    const _GUUID& raw = value.raw();
    // The first three groups are compared as numbers, the last two as eight bytes in the order of
    // the text.
    EXPECT_EQ(raw.Data1, 0x00112233u);
    EXPECT_EQ(raw.Data2, 0x4455u);
    EXPECT_EQ(raw.Data3, 0x6677u);
    const unsigned char bytes[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(raw.Data4, bytes, 8), 0);
    EXPECT_EQ(value.toString(), "00112233-4455-6677-8899-AABBCCDDEEFF");
    // Parsing ignores case: the value came from lower-case text and equals the one read from
    // upper-case text.
    EXPECT_EQ(UUID(value.toString()), value);
}

TEST(Uuid, EmptyValues) {
    EXPECT_EQ(UUID("not a uuid"), UUID());
    EXPECT_EQ(UUID().toString(), "00000000-0000-0000-0000-000000000000");
    _GUUID lastByte{};
    // Only the last of the sixteen bytes is set, so a check that stopped early would call this
    // value empty.
    lastByte.Data4[7] = 1;
    UUID value(lastByte);
    EXPECT_FALSE(value.isEmpty());
    EXPECT_NE(value, UUID());
    value.makeEmpty();
    EXPECT_TRUE(value.isEmpty());
}

TEST(Uuid, GeneratedValuesAreDistinctAndWellFormed) {
    std::set<std::string> seen;
    for (int i = 0; i < 5000; ++i) {
        const std::string text = UUID::generate().toString();
        // toString gives upper case, so equality here also shows that isUUIDString keeps the case
        // of its input.
        EXPECT_EQ(UUID::isUUIDString(text.c_str()), text);
        // insert reports false for a text already in the set, which is how a repeat is caught.
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

}  // namespace
