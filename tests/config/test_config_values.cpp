// Element values: the read and write rules of every value kind, the bytes reader's bounds,
// optional values with their log lines, the version attribute and numbered arrays.
#include <gtest/gtest.h>

#include <cstring>

#include "config/av_items.h"
#include "config/cfg_array.h"
#include "config_test_support.h"
#include "support/log_capture.h"

namespace {

using VEXConfig::DomDocument;
using VEXConfig::DomNode;

// A record element <R> holding <V>text</V>, or an empty <V /> for a null text.
class ValueDoc {
public:
    // A null text adds no text node at all. That differs from a text node with no characters,
    // which a setter can leave in memory and which the bytes reader accepts.
    explicit ValueDoc(const char* text) {
        pugi::xml_node v = m_doc.append_child("R").append_child("V");
        if (text) {
            v.append_child(pugi::node_pcdata).set_value(text);
        }
    }
    // The returned node points into m_doc, so it must not be used after the ValueDoc is gone.
    DomNode record() { return m_doc.document_element(); }

private:
    DomDocument m_doc;
};

struct NumberCase {
    const char* text;  // null: the element has no text
    bool ok;
    std::uint64_t value;
};

// The type T selects the reader under test, while expected values are held in 64 bits so that one
// table type serves three widths. On a failed row the value column is not used.
template <typename T>
void expectNumbers(const NumberCase* begin, const NumberCase* end, const char* kind) {
    for (const NumberCase* c = begin; c != end; ++c) {
        ValueDoc doc(c->text);
        // No successful row expects 0x5A, so a reader that returned true without storing a value
        // would be noticed.
        T value = static_cast<T>(0x5A);  // stays when the read fails
        EXPECT_EQ(doc.record().getAttribute("V", value), c->ok)
            << kind << " '" << (c->text ? c->text : "<none>") << "'";
        EXPECT_EQ(static_cast<std::uint64_t>(value), c->ok ? c->value : 0x5Au)
            << kind << " '" << (c->text ? c->text : "<none>") << "'";
    }
}

TEST(ConfigValues, NumberReadRules) {
    // Values too large for the field are cut to their low 32 bits: 4294967296 is 2 to the power of
    // 32 and gives 0, and -1 gives 4294967295. A number that does not fit even 64 bits fails, as
    // does text without a leading digit.
    const NumberCase u32[] = {
        {"0x10", true, 16},
        {"10", true, 10},
        {"12abc", true, 12},
        {"0X10", true, 0},     // the upper-case prefix is not seen, so base 10 stops at the X
        {"a0x1", true, 0xa0},  // "0x" anywhere selects base 16, which stops at the x
        {"abc", false, 0},
        {"4294967296", true, 0},
        {"-1", true, 4294967295u},
        {" 7", true, 7},
        {"99999999999999999999999", false, 0},
        {nullptr, false, 0},
    };
    expectNumbers<std::uint32_t>(std::begin(u32), std::end(u32), "u32");

    // The same cut at 16 bits: 70000 less 65536 is 4464, and 0x1ffff keeps 0xffff. The read still
    // reports success, so a caller cannot tell such a value from a good one.
    const NumberCase u16[] = {{"70000", true, 4464}, {"0x1ffff", true, 0xffff}, {"65535", true, 65535}};
    expectNumbers<std::uint16_t>(std::begin(u16), std::end(u16), "u16");

    // A decimal count typed by hand is misread: 10 becomes 16. Seventeen hex digits exceed 64 bits
    // and fail here, where the narrower readers would cut a value to size.
    const NumberCase u64[] = {
        {"10", true, 16},  // always base 16, as another writer might store it
        {"0x0000000000000005", true, 5},
        {"ffffffffffffffff", true, UINT64_MAX},
        {"1ffffffffffffffff", false, 0},
        {"zz", false, 0},
    };
    expectNumbers<std::uint64_t>(std::begin(u64), std::end(u64), "u64");
}

TEST(ConfigValues, BooleanAndTextReadRules) {
    struct BoolCase {
        const char* text;
        bool ok;
        bool value;
    };
    // This form reads a number and takes non-zero as true, so 2 is true and the word true fails
    // for lack of digits.
    const BoolCase numeric[] = {{"1", true, true}, {"0", true, false}, {"2", true, true}, {"true", false, false}};
    for (const auto& c : numeric) {
        ValueDoc doc(c.text);
        bool value = false;
        EXPECT_EQ(doc.record().getAttribute("V", value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    // Just yes and true in lower case mean true; other text, even 1 or Yes, is a successful false.
    // Only an element without text fails, and then the value keeps its starting true.
    const BoolCase words[] = {{"yes", true, true}, {"true", true, true}, {"Yes", true, false},
                              {"no", true, false}, {"1", true, false},   {nullptr, false, true}};
    for (const auto& c : words) {
        ValueDoc doc(c.text);
        bool value = true;
        EXPECT_EQ(doc.record().getAttributeBoolStr("V", value), c.ok) << (c.text ? c.text : "<none>");
        EXPECT_EQ(value, c.value) << (c.text ? c.text : "<none>");
    }

    const char* const uuidCases[][2] = {
        {"577E17D7-87B0-4299-95DE-C957CF7AE18E", "577E17D7-87B0-4299-95DE-C957CF7AE18E"},
        {"{577e17d7-87b0-4299-95de-c957cf7ae18e}", "577E17D7-87B0-4299-95DE-C957CF7AE18E"},
        {"577E17D787B0429995DEC957CF7AE18E", nullptr},
    };
    for (const auto& c : uuidCases) {
        ValueDoc doc(c[0]);
        // Starts from a different UUID so that a refused text, such as the one without hyphens,
        // can be seen to leave the old value alone.
        UUID value("F140D794-60B6-4F00-9235-D6457AA25B22");
        EXPECT_EQ(doc.record().getAttribute("V", value), c[1] != nullptr) << c[0];
        EXPECT_EQ(value.toString(), c[1] ? c[1] : "F140D794-60B6-4F00-9235-D6457AA25B22") << c[0];
    }

    DomDocument doc;
    cfgtest::parseInto(doc, "<R><S>text</S><Nested><Inner>1</Inner></Nested></R>");
    DomNode record = doc.document_element();
    std::string text = "old";
    EXPECT_FALSE(record.getAttribute("Missing", text));
    EXPECT_EQ(text, "old");
    EXPECT_TRUE(record.getAttribute("S", text));
    EXPECT_EQ(text, "text");
    EXPECT_TRUE(record.getAttribute("Nested", text));  // structure reads as the empty text
    EXPECT_EQ(text, "");
    std::uint32_t number = 1;
    // The nested element reads as empty text, which is a valid string but holds no digits, so the
    // number read fails.
    EXPECT_FALSE(record.getAttribute("Nested", number));
}

TEST(ConfigValues, WriteFormats) {
    DomDocument doc;
    DomNode record = doc.append_child("R");
    // The two widths differ in form: 64 bits give 0x and sixteen hex digits, 32 bits plain
    // decimal. This matches the readers, because the 64-bit one takes its text as hex.
    record.setAttribute("U64", std::uint64_t{5});
    record.setAttribute("U32", std::uint32_t{5});
    record.setAttribute("U16", std::uint16_t{65535});
    record.setAttribute("True", true);
    record.setAttribute("False", false);
    // The two boolean forms must be read by their own getters. The numeric getter fails on yes,
    // and the word getter takes 1 as false without reporting a failure.
    record.setAttributeBoolStr("Yes", true);
    record.setAttributeBoolStr("No", false);
    record.setAttribute("Uuid", UUID("{577e17d7-87b0-4299-95de-c957cf7ae18e}"));
    const unsigned char bytes[] = {0x0a, 0xff, 0x00};
    record.setAttributeBytes("Bytes", bytes, sizeof(bytes));
    // A literal is a pointer and could convert to bool, so this also checks that it is stored as
    // text and not as 1. The less-than sign is escaped on printing.
    record.setAttribute("Text", "a < b");
    EXPECT_EQ(cfgtest::printNode(record),
              "<R>\n"
              "\t<U64>0x0000000000000005</U64>\n"
              "\t<U32>5</U32>\n"
              "\t<U16>65535</U16>\n"
              "\t<True>1</True>\n"
              "\t<False>0</False>\n"
              "\t<Yes>yes</Yes>\n"
              "\t<No>no</No>\n"
              "\t<Uuid>577E17D7-87B0-4299-95DE-C957CF7AE18E</Uuid>\n"
              "\t<Bytes>0a ff 00</Bytes>\n"
              "\t<Text>a &lt; b</Text>\n"
              "</R>\n");
}

TEST(ConfigValues, SettersKeepPositionAndLeaveStructureAlone) {
    DomDocument doc;
    cfgtest::parseInto(doc, "<R><A>1</A><B>2</B><Nested><Inner>1</Inner></Nested><Empty /></R>");
    DomNode record = doc.document_element();
    // An existing value is replaced where it stands, while the missing C is appended after the
    // last child, so a rewrite keeps the order of a file.
    record.setAttribute("A", std::uint32_t{10});
    record.setAttribute("C", std::uint32_t{30});
    // Nested holds an element, not text, so the 40 is dropped and its content stays.
    record.setAttribute("Nested", std::uint32_t{40});
    record.setAttribute("Empty", std::string("filled"));
    EXPECT_EQ(cfgtest::printNode(record),
              "<R>\n\t<A>10</A>\n\t<B>2</B>\n\t<Nested>\n\t\t<Inner>1</Inner>\n\t</Nested>\n"
              "\t<Empty>filled</Empty>\n\t<C>30</C>\n</R>\n");
}

TEST(ConfigValues, BytesReaderBounds) {
    struct Case {
        const char* text;
        std::size_t capacity;
        bool ok;
        std::vector<unsigned char> stored;  // what lands in the buffer, before a failure too
        std::size_t count;                  // count after the call (unchanged: 99)
    };
    // Values are stored as they are parsed, so a bad token leaves the earlier bytes in the buffer
    // with the count unchanged. Too many values are noticed before storing starts. For 1ff, which
    // is 511, the low 8 bits are ff.
    const Case cases[] = {
        {"0a  ff", 4, true, {0x0a, 0xff}, 2},
        {" 0a ff ", 4, true, {0x0a, 0xff}, 2},
        {"0a zz ff", 4, false, {0x0a}, 99},
        {"-1 1ff", 4, true, {0xff, 0xff}, 2},  // the low 8 bits of a signed 32-bit value
        {"100000000", 4, false, {}, 99},       // beyond 32 bits
        {"01 02 03 04", 4, true, {1, 2, 3, 4}, 4},
        {"01 02 03 04 05", 4, false, {}, 99},  // more than the field holds: nothing written
    };
    for (const auto& c : cases) {
        ValueDoc doc(c.text);
        // The buffer is twice the largest capacity and filled with 0xEE, so a write past the
        // capacity shows up as a changed byte in the loop below.
        unsigned char buffer[8];
        std::memset(buffer, 0xEE, sizeof(buffer));
        std::size_t count = 99;
        EXPECT_EQ(doc.record().getAttributeBytes("V", buffer, count, c.capacity), c.ok) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
        for (std::size_t i = 0; i < sizeof(buffer); ++i) {
            const unsigned char expected = i < c.stored.size() ? c.stored[i] : 0xEE;
            EXPECT_EQ(buffer[i], expected) << c.text << " byte " << i;
        }
    }

    DomDocument doc;
    DomNode record = doc.append_child("R");
    record.setAttribute("Empty", std::string());  // in memory: a text node without characters
    unsigned char buffer[2] = {7, 7};
    std::size_t count = 99;
    // An empty text is a valid sequence of zero bytes and sets the count to 0, whereas a missing
    // element is a failure.
    EXPECT_TRUE(record.getAttributeBytes("Empty", buffer, count, sizeof(buffer)));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(record.getAttributeBytes("Missing", buffer, count, sizeof(buffer)));
}

TEST(ConfigValues, OptionalValuesLogAndKeepTheDefault) {
    DomDocument doc;
    cfgtest::parseInto(doc, "<R><Text>set</Text><Empty /><Number>abc</Number><Flag>yes</Flag><NoFlag /></R>");
    DomNode record = doc.document_element();
    // The capture has to exist before the first read, since the test compares the complete
    // sequence of entries at the end.
    LogCapture log;

    std::string text = "default";
    record.getOptionalAttribute("Missing", text);
    record.getOptionalAttribute("Empty", text);
    EXPECT_EQ(text, "default");
    record.getOptionalAttribute("Text", text);
    EXPECT_EQ(text, "set");
    // The text abc is present but not a number. It is treated like an empty element: the default
    // 21600 stays and the entry is at debug level.
    unsigned int number = 21600;
    record.getOptionalAttribute("Number", number);
    EXPECT_EQ(number, 21600u);
    bool flag = false;
    record.getOptionalAttributeBoolStr("MissingFlag", flag);
    record.getOptionalAttributeBoolStr("NoFlag", flag);
    EXPECT_FALSE(flag);
    record.getOptionalAttributeBoolStr("Flag", flag);
    EXPECT_TRUE(flag);

    const std::vector<std::pair<int, std::string>> expected = {
        {logger::LEVEL_WARNING, "Failed to find optional attribute 'Missing'"},
        {logger::LEVEL_DEBUG, "Optional field 'Empty doesn't contain value. Using default"},
        {logger::LEVEL_DEBUG, "Optional field 'Number doesn't contain value. Using default"},
        {logger::LEVEL_WARNING, "Failed to find optional boolean string attribute 'MissingFlag'"},
        {logger::LEVEL_DEBUG, "Optional boolean string field 'NoFlag doesn't contain value. Using default"},
    };
    // A missing element is a warning and an unusable value a debug line. The successful reads of
    // Text and Flag must add no entry, and the order has to follow the calls.
    EXPECT_EQ(log.entries(), expected);
}

TEST(ConfigValues, SubNodesAndTheVersionAttribute) {
    DomDocument doc;
    cfgtest::parseInto(doc, "<R other=\"x\">text<A /></R>");
    DomNode record = doc.document_element();
    EXPECT_TRUE(record.isSubNodeExist("A"));
    EXPECT_FALSE(record.isSubNodeExist("B"));
    EXPECT_EQ(record.getSubNode("A"), record.child("A"));
    // Asking for a missing sub node creates it as the last child. Code that wants to know whether
    // it exists must call isSubNodeExist, which adds nothing.
    DomNode b = record.getSubNode("B");
    EXPECT_EQ(b, record.last_child());
    record.setVersion(2);
    // A second stamp replaces the first, so the element ends with one version attribute, and the
    // unrelated attribute other is kept.
    record.setVersion(3);
    EXPECT_EQ(cfgtest::printNode(record), "<R other=\"x\" version=\"3\">text<A />\n\t<B />\n</R>\n");
    record.removeChildren();
    EXPECT_FALSE(record.first_child());
    EXPECT_TRUE(record.attribute("version"));  // attributes are not children
}

// The array layout, over the simplest record that needs values: a scan target.
std::vector<std::shared_ptr<CfgFileName>> targets(std::initializer_list<const char*> paths) {
    // Both names get the same path, so checking FileName alone is enough to tell which element was
    // read.
    std::vector<std::shared_ptr<CfgFileName>> list;
    for (const char* path : paths) {
        auto target = std::make_shared<CfgFileName>();
        target->DeviceName = path;
        target->FileName = path;
        list.push_back(target);
    }
    return list;
}

TEST(ConfigValues, ArraysWriteNumThenNumberedElements) {
    DomDocument doc;
    DomNode container = doc.append_child("Targets");
    VEXConfig::writeArray(container, targets({}));
    EXPECT_EQ(cfgtest::printNode(container), "<Targets>\n\t<Num>0x0000000000000000</Num>\n</Targets>\n");
    // The old element shows that reading a count of zero clears the list and still succeeds.
    auto list = targets({"/keep"});
    EXPECT_TRUE(VEXConfig::readArray(container, list));
    EXPECT_TRUE(list.empty());

    VEXConfig::writeArray(container, targets({"/a", "/b", "/c", "/d", "/e"}));
    // Writing two elements over five must remove A2 to A4. Otherwise they would stay in the
    // document unseen, because the count of 2 makes the reader stop after A1.
    VEXConfig::writeArray(container, targets({"/x", "/y"}));
    EXPECT_EQ(cfgtest::childNames(container), (std::vector<std::string>{"Num", "A0", "A1"}));
    EXPECT_TRUE(VEXConfig::readArray(container, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->FileName, "/y");
}

TEST(ConfigValues, ArraysWithCountsThatDoNotMatch) {
    DomDocument doc;
    cfgtest::parseInto(doc,
                       "<R><Three><Num>3</Num><A0><DeviceName>/a</DeviceName><FileName>/a</FileName></A0>"
                       "<A1><DeviceName>/b</DeviceName><FileName>/b</FileName></A1></Three>"
                       "<One><Num>0x1</Num><A0><DeviceName>/a</DeviceName><FileName>/a</FileName></A0>"
                       "<A1><DeviceName>/b</DeviceName><FileName>/b</FileName></A1></One>"
                       "<NoNum><A0><DeviceName>/a</DeviceName><FileName>/a</FileName></A0></NoNum></R>");
    DomNode record = doc.document_element();

    auto list = targets({"/old"});
    DomNode three = record.child("Three");
    // The reader goes by the count and asks for A2, which is created empty and cannot be read. The
    // list is emptied and the two good elements are not kept.
    EXPECT_FALSE(VEXConfig::readArray(three, list));  // more counted than present
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(cfgtest::childNames(three), (std::vector<std::string>{"Num", "A0", "A1", "A2"}));

    DomNode one = record.child("One");
    EXPECT_TRUE(VEXConfig::readArray(one, list));  // elements beyond the count are ignored
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->FileName, "/a");

    list = targets({"/old"});
    DomNode noNum = record.child("NoNum");
    // Without Num the read fails before it touches the list, so the old element survives. A caller
    // therefore cannot rely on an empty list after a failure: that happens when an element fails,
    // not when the count does.
    EXPECT_FALSE(VEXConfig::readArray(noNum, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->FileName, "/old");
}

}  // namespace
