/*
 * Tests the reader that turns XML text into typed values, from single strings up to whole
 * documents opened from disk. Table-driven cases call one function per row and compare the return
 * code, the destination bytes and the logged lines. Destinations sit between guard bytes, so a
 * write outside the expected size shows up even when the values look right. Log capture is started
 * just before the call under test and stopped before the checks. Simulated allocation failure is
 * state outside the tests, so whoever switches it on has to switch it off again with
 * alloc_fail_from(0).
 */
#include "tuning/zelt_xml.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/alloc.h"
#include "platform/log.h"
#include "tests/common/test_support.h"

namespace {

// A destination of `size` bytes with guard bytes on both sides.
class guarded {
public:
    // Allocates size plus 64 bytes, all set to fill, so the destination and both guards start out
    // identical. A size of 4 gives 68 bytes with the destination at offset 32.
    explicit guarded(size_t size, uint8_t fill = 0xA5) : buf_(size + 2 * k_guard, fill), size_(size), fill_(fill) {}
    void *dst() { return buf_.data() + k_guard; }
    std::vector<uint8_t> bytes() const {
        return std::vector<uint8_t>(buf_.begin() + k_guard, buf_.begin() + k_guard + long(size_));
    }
    // Compares 32 bytes before and 32 bytes after the destination with the fill value. A stray
    // write that happens to store the fill byte itself goes unnoticed, which is why the fill is an
    // unusual value rather than 0.
    bool guards_intact() const {
        for (size_t i = 0; i < k_guard; ++i)
            if (buf_[i] != fill_ || buf_[k_guard + size_ + i] != fill_) return false;
        return true;
    }

private:
    // Wide enough to catch four surplus 8-byte doubles on either side. An overrun longer than this
    // would leave the vector's storage instead of landing in a guard.
    static constexpr size_t k_guard = 32;
    std::vector<uint8_t> buf_;
    size_t size_;
    uint8_t fill_;
};

// Builds the expected memory image by copying each value's object representation, so the result
// follows the host's byte order just as the tested code's stores do. Callers name T explicitly
// because it fixes the width of each element: {1, 2, 3} as int32_t gives 12 bytes.
template <class T>
std::vector<uint8_t> bytes_of(std::initializer_list<T> values) {
    std::vector<uint8_t> out;
    for (T v : values) {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        out.insert(out.end(), b, b + sizeof(T));
    }
    return out;
}

// The byte has to equal the default fill of guarded, since equality with this vector is how a test
// shows that nothing was stored.
std::vector<uint8_t> untouched(size_t n) { return std::vector<uint8_t>(n, 0xA5); }

struct parse_case {
    const char *name;
    std::string text;
    int type;
    int capacity;
    // Number of tokens found, which may exceed what was stored: "1 2 3 4" with capacity 2 stores 1
    // and 2 but returns 4.
    int want_count;
    std::vector<uint8_t> want;  // the whole destination afterwards (capacity values)
};

TEST(ZeltXmlParse, ConvertsTokensByType) {
    // Integer rows expect narrowing by keeping low bits: 300 - 256 = 44 for uint8 and 70000 -
    // 65536 = 4464 for uint16. The space character is the separator, so "5\t6" counts as one
    // token, reads as 5 and leaves the second int at its fill pattern. The last two rows fix the
    // length limit: 253 spaces plus "42" is 255 characters and gives 42, while one more space
    // pushes the 2 out and gives 4.
    const std::vector<parse_case> cases = {
        {"three ints, double space", "1  2 3", ZELT_XML_INT, 3, 3, bytes_of<int32_t>({1, 2, 3})},
        {"two spaces only", "  ", ZELT_XML_INT, 3, 0, untouched(12)},
        {"empty text", "", ZELT_XML_INT, 1, 0, untouched(4)},
        {"leading and trailing spaces", "  -7   ", ZELT_XML_INT, 1, 1, bytes_of<int32_t>({-7})},
        {"half as float", "0.5", ZELT_XML_FLOAT, 1, 1, bytes_of<float>({0.5f})},
        {"half as int", "0.5", ZELT_XML_INT, 1, 1, bytes_of<int32_t>({0})},
        {"bool of minus three", "-3", ZELT_XML_BOOL, 1, 1, bytes_of<uint8_t>({1})},
        {"bool of letters", "abc", ZELT_XML_BOOL, 1, 1, bytes_of<uint8_t>({0})},
        {"bool of zero", "0", ZELT_XML_BOOL, 1, 1, bytes_of<uint8_t>({0})},
        {"uint8 keeps low bits", "300", ZELT_XML_UINT8, 1, 1, bytes_of<uint8_t>({44})},
        {"int8 of minus one", "-1", ZELT_XML_INT8, 1, 1, bytes_of<uint8_t>({255})},
        {"int16 of minus two", "-2", ZELT_XML_INT16, 1, 1, bytes_of<uint16_t>({0xFFFE})},
        {"uint16 keeps low bits", "70000", ZELT_XML_UINT16, 1, 1, bytes_of<uint16_t>({4464})},
        {"uint of minus one", "-1", ZELT_XML_UINT, 1, 1, bytes_of<uint32_t>({0xFFFFFFFFu})},
        {"digits up to the first other char", "12ab", ZELT_XML_INT, 1, 1, bytes_of<int32_t>({12})},
        {"tab belongs to the token", "5\t6", ZELT_XML_INT, 2, 1, bytes_of<int32_t>({5, int32_t(0xA5A5A5A5u)})},
        {"float rounds the double", "0.1", ZELT_XML_FLOAT, 1, 1, bytes_of<float>({float(0.1)})},
        {"float beyond range is infinite", "1e40", ZELT_XML_FLOAT, 1, 1, bytes_of<float>({INFINITY})},
        {"float below range is -infinite", "-1e300", ZELT_XML_FLOAT, 1, 1, bytes_of<float>({-INFINITY})},
        {"float just over max rounds to max", "3.4028235e38", ZELT_XML_FLOAT, 1, 1, bytes_of<float>({3.4028235e38f})},
        {"long", "9000000000", ZELT_XML_LONG, 1, 1, bytes_of<int64_t>({9000000000LL})},
        {"unsigned long", "-5", ZELT_XML_ULONG, 1, 1, bytes_of<int64_t>({-5})},
        {"double", "2.25 -1", ZELT_XML_DOUBLE, 2, 2, bytes_of<double>({2.25, -1.0})},
        {"string keeps the last token", "ab cd", ZELT_XML_STRING, 4, 2, {'c', 'd', 0, 0xA5}},
        {"string cut to capacity", "abcdefgh", ZELT_XML_STRING, 4, 1, {'a', 'b', 'c', 0}},
        {"more tokens than capacity", "1 2 3 4", ZELT_XML_INT, 2, 4, bytes_of<int32_t>({1, 2})},
        {"255 characters are all read", std::string(253, ' ') + "42", ZELT_XML_INT, 1, 1, bytes_of<int32_t>({42})},
        {"the 256th character is cut", std::string(254, ' ') + "42", ZELT_XML_INT, 1, 1, bytes_of<int32_t>({4})},
    };
    for (const parse_case &c : cases) {
        // Sized from the expected bytes, so want has to cover the full capacity. A shorter want
        // would move the rear guard into space the parser may legitimately fill.
        guarded g(c.want.size());
        const int n = zelt_xml_parse_values(c.text.c_str(), g.dst(), c.type, c.capacity);
        EXPECT_EQ(n, c.want_count) << c.name;
        EXPECT_EQ(g.bytes(), c.want) << c.name;
        EXPECT_TRUE(g.guards_intact()) << c.name;
    }
}

// Kept out of the table because that compares exact bytes, and NaN has many bit patterns. It also
// differs from itself under ==, so isnan is the usable check.
TEST(ZeltXmlParse, NanTextGivesNan) {
    float v = 1.0f;
    EXPECT_EQ(zelt_xml_parse_values("nan", &v, ZELT_XML_FLOAT, 1), 1);
    EXPECT_TRUE(std::isnan(v));
}

// Code 12 lies just past the codes 0 to 11 that have a type name. Both tokens still count towards
// the return value although neither is stored, and each one logs its own line.
TEST(ZeltXmlParse, UnknownTypeStoresNothingAndLogsEachToken) {
    guarded g(8);
    log_capture_start();
    EXPECT_EQ(zelt_xml_parse_values("1 2", g.dst(), 12, 2), 2);
    const auto lines = log_capture_stop();
    EXPECT_EQ(g.bytes(), untouched(8));
    // Has to be fatal, because the checks below index lines[0].
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "  unknown data_type: 12\n");
    EXPECT_EQ(lines[0].tag, MFNR_XML_TAG);
    EXPECT_EQ(lines[0].priority, MFNR_LOG_DEBUG);
}

// Only the count and the guards are checked here, not the stored value, so rows such as 10000
// sevens read as an int need no expected result. Each row passes capacity 1.
TEST(ZeltXmlParse, LongTextsNeverWritePastOneValue) {
    std::string many;
    // Each token takes two characters, a digit and a space, 1000 in all. Within the first 255
    // characters the digits sit at offsets 0, 2, ... 254, which makes the 128 tokens the table
    // expects.
    for (int i = 0; i < 500; ++i) many += std::to_string(i % 10) + " ";
    struct bound_case {
        const char *name;
        std::string text;
        int type;
        // Bytes between the guards. The last row gives 2 although its capacity is 1, so there a
        // write to the second byte would not be reported.
        size_t size;
        int want_count;
    };
    const std::vector<bound_case> cases = {
        {"10000 characters of one token", std::string(10000, '7'), ZELT_XML_INT, 4, 1},
        {"10000 characters as a string", std::string(10000, 'x'), ZELT_XML_STRING, 1, 1},
        {"500 tokens, cut at 255 characters", many, ZELT_XML_UINT8, 1, 128},
        {"500 tokens as doubles", many, ZELT_XML_DOUBLE, 8, 128},
        {"500 tokens as strings", many, ZELT_XML_STRING, 2, 128},
    };
    for (const bound_case &c : cases) {
        guarded g(c.size);
        EXPECT_EQ(zelt_xml_parse_values(c.text.c_str(), g.dst(), c.type, 1), c.want_count) << c.name;
        EXPECT_TRUE(g.guards_intact()) << c.name;
    }
}

TEST(ZeltXmlTypeCheck, ComparesWithTheCodeName) {
    struct type_case {
        const char *text;
        int type;
        // 1 means the text differs from the name of the code and 0 means it matches.
        int want;
    };
    // The comparison is exact: "bool" differs from "BOOL", and "float " differs through its
    // trailing space. Empty text differs from a known code, while code 12, which has no name,
    // reports no difference for the text given.
    const type_case cases[] = {
        {"BOOL", 0, 0},       {"bool", 0, 1},  {"int8", 1, 0},           {"uint8", 2, 0},
        {"uint16", 2, 1},     {"int16", 3, 0}, {"uint16", 4, 0},         {"int", 5, 0},
        {"uint", 6, 0},       {"float", 7, 0}, {"string", 8, 0},         {"long", 9, 0},
        {"unsigned long", 10, 0}, {"double", 11, 0}, {"", 5, 1}, {"float ", 7, 1}, {"anything", 12, 0},
    };
    for (const type_case &c : cases)
        EXPECT_EQ(zelt_xml_type_differs(c.text, c.type), c.want) << c.text << " / " << c.type;
}

// A document written into a temporary directory and opened for each test.
class ZeltXmlDoc : public ::testing::Test {
protected:
    // The ASSERT checks at the end are fatal, and GoogleTest then skips the test body, so the
    // tests can use doc_ without checking it again.
    void SetUp() override {
        std::string long_default;
        // Produces 1000 characters, well past the 255 the parser reads, so the big and bigd
        // elements exercise the cut through both element text and default attribute.
        for (int i = 0; i < 500; ++i) long_default += "9 ";
        const std::string xml =
            "<root>\n"
            "  <grp>\n"
            "    <a type=\"int\" length=\"0\">1  2 3</a>\n"
            "    <b type=\"int\" length=\"2\" default=\"3 4\">7</b>\n"
            "    <c type=\"uint16\" length=\"1\" default=\"9\">5</c>\n"
            "    <f type=\"float\" length=\"1\">0.5</f>\n"
            "    <t1 type=\"BOOL\">-3</t1>\n"
            "    <t2 type=\"BOOL\">abc</t2>\n"
            "    <n type=\"int\" length=\"1\" default=\"8\">4 5</n>\n"
            "    <e type=\"int\" length=\"1\" default=\"6\"/>\n"
            "    <big type=\"uint8\" length=\"1\" default=\"" + long_default + "\">" + long_default + "</big>\n"
            "    <bigd type=\"double\" length=\"3\" default=\"" + long_default + "\">1</bigd>\n"
            "  </grp>\n"
            "  <list><i v=\"1\"/><i v=\"2\"/><j v=\"3\" w=\"\"/></list>\n"
            "</root>\n";
        path_ = dir_.file("doc.xml");
        testsupport::write_file(path_, xml);
        ASSERT_EQ(zelt_xml_init(&doc_, path_.c_str()), 0);
        ASSERT_NE(doc_, nullptr);
    }
    // Runs even when SetUp failed, hence the check on doc_. Clearing the allocation failure keeps
    // one left on by a test from reaching the next.
    void TearDown() override {
        if (doc_) {
            EXPECT_EQ(zelt_xml_praser_deinit(&doc_), 0);
        }
        alloc_fail_from(0);
    }

    testsupport::temp_dir dir_;
    std::string path_;
    zelt_xml_doc *doc_ = nullptr;
};

struct get_case {
    const char *key;
    int type;
    // Room in the caller's destination, independent of the length attribute in the document. The
    // bigd element declares length 3 but is read with capacity 1, so one double is stored.
    int capacity;
    std::vector<uint8_t> want;
    std::string log_line;  // start of the expected line, or empty for none of this layer's warnings
};

// A type mismatch only warns: c is declared uint16, yet 5 is still stored as uint8. A token count
// that differs from a nonzero length switches to the default, so b, with one token for length 2,
// yields 3 and 4 instead of 7. Length 0 accepts the three tokens of a, and a missing length raises
// no warning for t1 and t2. An absent key still returns 0 and leaves the destination alone, so
// callers cannot detect it from the return code.
TEST_F(ZeltXmlDoc, ReadsKeysWithTypeAndLengthRules) {
    const std::vector<get_case> cases = {
        {"a", ZELT_XML_INT, 3, bytes_of<int32_t>({1, 2, 3}), ""},
        {"b", ZELT_XML_INT, 2, bytes_of<int32_t>({3, 4}),
         " zelt_xml_praser_get: name:b, length:2, value:7, defalt_value: 3 4\n"},
        {"c", ZELT_XML_UINT8, 1, bytes_of<uint8_t>({5}),
         " zelt_xml_praser_get: name:c, internal_type:2, external_type: uint16\n"},
        {"f", ZELT_XML_FLOAT, 1, bytes_of<float>({0.5f}), ""},
        {"f", ZELT_XML_INT, 1, bytes_of<int32_t>({0}),
         " zelt_xml_praser_get: name:f, internal_type:5, external_type: float\n"},
        {"t1", ZELT_XML_BOOL, 1, bytes_of<uint8_t>({1}), ""},
        {"t2", ZELT_XML_BOOL, 1, bytes_of<uint8_t>({0}), ""},
        {"n", ZELT_XML_INT, 1, bytes_of<int32_t>({8}),
         " zelt_xml_praser_get: name:n, length:1, value:4 5, defalt_value: 8\n"},
        {"e", ZELT_XML_INT, 1, bytes_of<int32_t>({6}),
         " zelt_xml_praser_get: name:e, length:1, value:, defalt_value: 6\n"},
        {"big", ZELT_XML_UINT8, 1, bytes_of<uint8_t>({9}), " zelt_xml_praser_get: name:big, length:1, value:9 9 9"},
        {"bigd", ZELT_XML_DOUBLE, 1, bytes_of<double>({9.0}), " zelt_xml_praser_get: name:bigd, length:3, value:1, defalt_value: 9 9"},
        {"missing", ZELT_XML_INT, 1, untouched(4),
         " zelt_xml_praser_get: name:missing, internal_type:5, external_type: \n"},
    };
    zelt_xml_node *grp = zelt_xml_new_node();
    ASSERT_NE(grp, nullptr);
    ASSERT_EQ(zelt_xml_get_node_by_tag(doc_, "root/grp", grp), 0);
    for (const get_case &c : cases) {
        // Through the slot and through the XPath text alike.
        for (int by_slot = 0; by_slot < 2; ++by_slot) {
            guarded g(c.want.size());
            log_capture_start();
            // Exactly one of the two ways to name the parent is given and the other is null, so
            // neither route can hide a failure in the other.
            const int rc = zelt_xml_praser_get(doc_, by_slot ? grp : nullptr, by_slot ? nullptr : "root/grp", c.key,
                                               g.dst(), c.type, c.capacity);
            const auto lines = log_capture_stop();
            EXPECT_EQ(rc, 0) << c.key;
            EXPECT_EQ(g.bytes(), c.want) << c.key << " slot " << by_slot;
            EXPECT_TRUE(g.guards_intact()) << c.key;
            // The final true matches on the start of a line. That lets the long big and bigd
            // messages be checked without spelling out their full text, and lets the empty case
            // rule out this function's warnings as a group.
            if (c.log_line.empty()) {
                EXPECT_FALSE(log_captured(lines, " zelt_xml_praser_get:", true)) << c.key;
            } else {
                EXPECT_TRUE(log_captured(lines, c.log_line, true)) << c.key << " slot " << by_slot;
            }
        }
    }
    EXPECT_EQ(zelt_xml_delete_node(&grp), 0);
    // Deleting takes the address of the pointer and resets it, so the caller is not left holding a
    // released slot.
    EXPECT_EQ(grp, nullptr);
}

TEST_F(ZeltXmlDoc, WalksSiblingsInPlaceUntilTheLast) {
    zelt_xml_node *n = zelt_xml_new_node();
    zelt_xml_node *other = zelt_xml_new_node();
    ASSERT_NE(n, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(zelt_xml_get_node_by_tag(doc_, "root/list/i", n), 0);
    std::vector<int> seen;
    int rc = 0;
    do {
        // Reset on each pass so that a read which stores nothing appears as -1 in seen instead of
        // repeating the previous value.
        int32_t v = -1;
        EXPECT_EQ(zelt_xml_praser_get_attribute_value(n, "v", &v, ZELT_XML_INT), 0);
        seen.push_back(v);
        // The same slot is source and destination, so the call has to finish reading the current
        // position before overwriting it. It returns 1 after the third element, which ends the
        // loop.
        rc = zelt_xml_get_next_child(n, n);
    } while (rc == 0 && seen.size() < 10);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));  // the walk takes <j> as well

    // Into a second slot, the first one stays where it was.
    ASSERT_EQ(zelt_xml_get_node_by_tag(doc_, "root/list/i", n), 0);
    ASSERT_EQ(zelt_xml_get_next_child(n, other), 0);
    int32_t a = 0, b = 0;
    zelt_xml_praser_get_attribute_value(n, "v", &a, ZELT_XML_INT);
    zelt_xml_praser_get_attribute_value(other, "v", &b, ZELT_XML_INT);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(zelt_xml_delete_node(&n), 0);
    EXPECT_EQ(zelt_xml_delete_node(&other), 0);
}

TEST_F(ZeltXmlDoc, LookupAndAttributeFailures) {
    zelt_xml_node *n = zelt_xml_new_node();
    ASSERT_NE(n, nullptr);
    // Marker value passed as the destination to the failing reads. It must still be 77 after the
    // whole table has run, which shows that no failure stored anything.
    int32_t v = 77;
    struct fail_case {
        const char *name;
        // The calls capture n and v by reference and run later in the loop, so both have to
        // outlive the table. The rows share n, so the two attribute rows first move it to the j
        // element themselves.
        std::function<int()> call;
        const char *line;
    };
    // Rows with several null arguments pin the order of the checks: document first, then tag, then
    // slot. An attribute present but empty, like w, is reported the same way as one that does not
    // exist. The two zelt_xml_get_next_child messages contain a full-width colon, which an ASCII
    // colon would not match.
    const std::vector<fail_case> cases = {
        {"no match", [&] { return zelt_xml_get_node_by_tag(doc_, "root/none", n); },
         "zelt_xml_get_node_by_tag: get node fail\n"},
        {"bad query", [&] { return zelt_xml_get_node_by_tag(doc_, "root[[", n); },
         "zelt_xml_get_node_by_tag: get node fail\n"},
        {"attribute node", [&] { return zelt_xml_get_node_by_tag(doc_, "root/list/i/@v", n); },
         "zelt_xml_get_node_by_tag: get node fail\n"},
        {"null doc", [&] { return zelt_xml_get_node_by_tag(nullptr, nullptr, nullptr); },
         "zelt_xml_get_node_by_tag: xml_doc is null\n"},
        {"null tag", [&] { return zelt_xml_get_node_by_tag(doc_, nullptr, nullptr); },
         "zelt_xml_get_node_by_tag: node_tag is null\n"},
        {"null slot", [&] { return zelt_xml_get_node_by_tag(doc_, "root", nullptr); },
         "zelt_xml_get_node_by_tag: node is null\n"},
        {"next of null", [&] { return zelt_xml_get_next_child(nullptr, n); },
         "zelt_xml_get_next_child： node is null\n"},
        {"next into null", [&] { return zelt_xml_get_next_child(n, nullptr); },
         "zelt_xml_get_next_child： node_next is null\n"},
        {"get without value", [&] { return zelt_xml_praser_get(doc_, n, "root", "a", nullptr, 5); },
         "zelt_xml_praser_get:value is null\n"},
        {"get without doc", [&] { return zelt_xml_praser_get(nullptr, n, "root", "a", &v, 5); },
         "zelt_xml_praser_get:xml_doc is null\n"},
        {"get without parent", [&] { return zelt_xml_praser_get(doc_, nullptr, nullptr, "a", &v, 5); },
         "zelt_xml_praser_get:node and node_tag is null\n"},
        {"attribute of null slot", [&] { return zelt_xml_praser_get_attribute_value(nullptr, "v", &v, 5); },
         "zelt_xml_praser_get_attribute_value: node is null\n"},
        {"attribute into null", [&] { return zelt_xml_praser_get_attribute_value(n, "v", nullptr, 5); },
         "zelt_xml_praser_get_attribute_value: attribute_value is null\n"},
        {"attribute without name", [&] { return zelt_xml_praser_get_attribute_value(n, nullptr, &v, 5); },
         "zelt_xml_praser_get_attribute_value: attribute_name is null\n"},
        {"missing attribute",
         [&] {
             zelt_xml_get_node_by_tag(doc_, "root/list/j", n);
             return zelt_xml_praser_get_attribute_value(n, "x", &v, 5);
         },
         "zelt_xml_praser_get_attribute_value: external_attribute_value is null\n"},
        {"empty attribute",
         [&] {
             zelt_xml_get_node_by_tag(doc_, "root/list/j", n);
             return zelt_xml_praser_get_attribute_value(n, "w", &v, 5);
         },
         "zelt_xml_praser_get_attribute_value: external_attribute_value is null\n"},
        {"deinit of null address", [&] { return zelt_xml_praser_deinit(nullptr); }, " xml_doc is null\n"},
        {"delete of null address", [&] { return zelt_xml_delete_node(nullptr); },
         "zelt_xml_delete_node: node is null\n"},
    };
    for (const fail_case &c : cases) {
        log_capture_start();
        const int rc = c.call();
        const auto lines = log_capture_stop();
        EXPECT_EQ(rc, 1) << c.name;
        EXPECT_TRUE(log_captured(lines, c.line)) << c.name;
    }
    EXPECT_EQ(v, 77);

    // A valid address holding a null pointer is a separate case from a null address: it also
    // returns 1 but logs a different message.
    zelt_xml_doc *none = nullptr;
    zelt_xml_node *empty = nullptr;
    log_capture_start();
    EXPECT_EQ(zelt_xml_praser_deinit(&none), 1);
    EXPECT_EQ(zelt_xml_delete_node(&empty), 1);
    const auto lines = log_capture_stop();
    EXPECT_TRUE(log_captured(lines, " *xml_doc is NULL\n"));
    EXPECT_TRUE(log_captured(lines, "zelt_xml_delete_node: *node is NULL\n"));
    EXPECT_EQ(zelt_xml_delete_node(&n), 0);
}

// Opens the same file a second time while the fixture's document is still open, with its own
// pointer. The capture starts after SetUp, so the fixture's own opening lines are not included.
TEST_F(ZeltXmlDoc, OpenAndCloseLogTheirSteps) {
    zelt_xml_doc *d = nullptr;
    log_capture_start();
    ASSERT_EQ(zelt_xml_init(&d, path_.c_str()), 0);
    EXPECT_EQ(zelt_xml_praser_deinit(&d), 0);
    const auto lines = log_capture_stop();
    EXPECT_EQ(d, nullptr);
    std::vector<std::string> got;
    for (const auto &l : lines) got.push_back(l.message);
    // Compares the complete list, so an extra, missing or reordered message fails the test.
    EXPECT_EQ(got, (std::vector<std::string>{"zelt_xml_init enter\n", "zelt_xml_init end\n",
                                             "zelt_xml_praser_deinit enter\n", "zelt_xml_praser_deinit end\n"}));
}

TEST(ZeltXmlOpen, FailuresAreLoggedAndLeaveNoDocument) {
    testsupport::temp_dir dir;
    const std::string bad = dir.file("bad.xml");
    // The element a is closed by b, which pugixml reports as an end-element mismatch.
    testsupport::write_file(bad, "<root><a></b></root>");
    const std::string missing = dir.file("missing.xml");
    struct open_case {
        const char *name;
        const char *path;
        // Passed to alloc_fail_from: 0 leaves allocation working and 1 makes it fail from the
        // first request on.
        long fail_from;
        std::vector<std::string> lines;
    };
    // Expected status numbers come from pugixml's own enumerators, so they follow the library
    // rather than being written out. The out-of-memory row expects the failure to be reported for
    // the document object itself.
    const std::vector<open_case> cases = {
        {"null path", nullptr, 0, {" xml_file is null\n"}},
        {"missing file", missing.c_str(), 0, {" xml_file[" + missing + "]\n", " load_file_result [" + std::to_string(int(pugi::status_file_not_found)) + "]\n"}},
        {"mismatched tags", bad.c_str(), 0, {" xml_file[" + bad + "]\n", " load_file_result [" + std::to_string(int(pugi::status_end_element_mismatch)) + "]\n"}},
        {"a directory", dir.path().c_str(), 0,
         {" xml_file[" + dir.path() + "]\n", " load_file_result [" + std::to_string(int(pugi::status_io_error)) + "]\n"}},
        {"no memory for the document", bad.c_str(), 1, {" doc is null\n"}},
    };
    for (const open_case &c : cases) {
        zelt_xml_doc *d = nullptr;
        alloc_fail_from(c.fail_from);
        log_capture_start();
        // Non-fatal on purpose: a fatal check would return before the allocation failure is
        // cleared below and carry it into later tests.
        EXPECT_EQ(zelt_xml_init(&d, c.path), 1) << c.name;
        const auto lines = log_capture_stop();
        alloc_fail_from(0);
        EXPECT_EQ(d, nullptr) << c.name;
        // Looks for each expected line but tolerates others, unlike the exact list used for a
        // successful open.
        for (const std::string &l : c.lines) EXPECT_TRUE(log_captured(lines, l)) << c.name << ": " << l;
        // The end message belongs to a successful open, so finding it here would mean the failure
        // was not treated as one.
        EXPECT_FALSE(log_captured(lines, "zelt_xml_init end\n")) << c.name;
    }
}

TEST(ZeltXmlNode, NoMemoryForASlot) {
    // There is no fixture to clean up in this test, so the failure is switched off right after the
    // capture ends and before any check runs.
    alloc_fail_from(1);
    log_capture_start();
    zelt_xml_node *n = zelt_xml_new_node();
    const auto lines = log_capture_stop();
    alloc_fail_from(0);
    EXPECT_EQ(n, nullptr);
    EXPECT_TRUE(log_captured(lines, "zelt_xml_new_node: node is null\n"));
}

}  // namespace
