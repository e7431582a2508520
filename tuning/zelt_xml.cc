/*
 * Opens XML files with pugixml and turns element texts and attributes into typed values in caller
 * memory. A document comes from zelt_xml_init and goes back through zelt_xml_praser_deinit; node
 * slots are filled by a query or by stepping to a sibling, and point into the document's tree, so
 * they are usable only while it lives. Both value readers hand their text to
 * zelt_xml_parse_values, which splits it and has store_token convert the tokens. pugixml's null
 * handles give empty names and texts, so a missing element or attribute flows through as a text
 * without tokens.
 */
#include "tuning/zelt_xml.h"

#include <pugixml.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "platform/alloc.h"
#include "platform/log.h"

// Built by placement new in mfnr_malloc memory, so it must end with an explicit destructor call
// and mfnr_free, not delete.
struct zelt_xml_doc {
    pugi::xml_document doc;
};

struct zelt_xml_node {
    pugi::xml_node node;
};

#define XLOG(...) mfnr_log(MFNR_LOG_DEBUG, MFNR_XML_TAG, __VA_ARGS__)

namespace {

// The names expected in an element's type attribute; case counts, since zelt_xml_type_differs uses
// strcmp.
const char *type_name(int data_type) {
    switch (data_type) {
    case ZELT_XML_BOOL: return "BOOL";
    case ZELT_XML_INT8: return "int8";
    case ZELT_XML_UINT8: return "uint8";
    case ZELT_XML_INT16: return "int16";
    case ZELT_XML_UINT16: return "uint16";
    case ZELT_XML_INT: return "int";
    case ZELT_XML_UINT: return "uint";
    case ZELT_XML_FLOAT: return "float";
    case ZELT_XML_STRING: return "string";
    case ZELT_XML_LONG: return "long";
    case ZELT_XML_ULONG: return "unsigned long";
    case ZELT_XML_DOUBLE: return "double";
    default: return nullptr;
    }
}

// atoi and atol as glibc defines them (strtol underneath), without the
// undefined behaviour of atoi on texts beyond the int range: the long result
// is narrowed by keeping its low bits.
long parse_long(const char *s) { return std::strtol(s, nullptr, 10); }
// With a 64-bit long, "4294967297" (2^32 + 1) gives 1; text without a leading number gives 0.
int parse_int(const char *s) { return int(uint32_t(uint64_t(parse_long(s)))); }

// Double to float as the hardware rounds it, with out-of-range values
// becoming infinities explicitly (a plain conversion of those is undefined).
float narrow_to_float(double d) {
    // Half an ulp above FLT_MAX: from here on round-to-nearest gives infinity.
    const double overflow = double(FLT_MAX) + 0x1p103;
    if (d >= overflow) return HUGE_VALF;
    if (d <= -overflow) return -HUGE_VALF;
    return float(d);
}

// Converts one NUL-terminated token into element index of dst.
void store_token(const char *tok, void *dst, int data_type, int index, int capacity) {
    unsigned char *out = static_cast<unsigned char *>(dst);
    switch (data_type) {
    case ZELT_XML_BOOL: {
        uint8_t v = parse_int(tok) != 0 ? 1 : 0;
        std::memcpy(out + index, &v, 1);
        break;
    }
    case ZELT_XML_INT8:
    case ZELT_XML_UINT8: {
        // Out-of-range numbers wrap: "300" stores 44 and "-1" stores 255.
        uint8_t v = uint8_t(uint32_t(parse_int(tok)));
        std::memcpy(out + index, &v, 1);
        break;
    }
    case ZELT_XML_INT16:
    case ZELT_XML_UINT16: {
        uint16_t v = uint16_t(uint32_t(parse_int(tok)));
        std::memcpy(out + size_t(index) * 2, &v, 2);
        break;
    }
    case ZELT_XML_INT:
    case ZELT_XML_UINT: {
        int32_t v = parse_int(tok);
        std::memcpy(out + size_t(index) * 4, &v, 4);
        break;
    }
    case ZELT_XML_FLOAT: {
        float v = narrow_to_float(std::strtod(tok, nullptr));
        std::memcpy(out + size_t(index) * 4, &v, 4);
        break;
    }
    case ZELT_XML_STRING: {
        // Every token goes to the start, so the last one remains.
        size_t n = std::strlen(tok);
        // capacity is at least 1 here, because the caller stores only while count < capacity; a 0
        // would wrap to a huge limit.
        if (n > size_t(capacity) - 1) n = size_t(capacity) - 1;
        std::memcpy(out, tok, n);
        out[n] = '\0';
        break;
    }
    case ZELT_XML_LONG:
    case ZELT_XML_ULONG: {
        int64_t v = int64_t(parse_long(tok));
        std::memcpy(out + size_t(index) * 8, &v, 8);
        break;
    }
    case ZELT_XML_DOUBLE: {
        double v = std::strtod(tok, nullptr);
        std::memcpy(out + size_t(index) * 8, &v, 8);
        break;
    }
    default: break;
    }
}

// Relies on the codes running without gaps from ZELT_XML_BOOL to ZELT_XML_DOUBLE; a type added
// after them needs this bound moved, besides cases in type_name and store_token.
bool known_type(int data_type) { return data_type >= ZELT_XML_BOOL && data_type <= ZELT_XML_DOUBLE; }

}  // namespace

int zelt_xml_parse_values(const char *text, void *dst, int data_type, int capacity) {
    if (!text) return 0;
    // A private copy, since tokens are ended in place by writing NULs; the extra byte holds the
    // NUL of a text cut at ZELT_XML_TEXT_MAX.
    char buf[ZELT_XML_TEXT_MAX + 1];
    size_t len = strnlen(text, ZELT_XML_TEXT_MAX);
    std::memcpy(buf, text, len);
    buf[len] = '\0';

    int count = 0;
    size_t i = 0;
    while (i < len) {
        // Only the space character separates; tabs and line breaks belong to tokens.
        while (i < len && buf[i] == ' ') ++i;
        if (i == len) break;
        size_t start = i;
        while (i < len && buf[i] != ' ') ++i;
        buf[i] = '\0';  // i <= len, inside the buffer
        ++i;
        if (!known_type(data_type)) {
            XLOG("  unknown data_type: %d\n", data_type);
        } else if (dst && count < capacity) {
            store_token(buf + start, dst, data_type, data_type == ZELT_XML_STRING ? 0 : count, capacity);
        }
        // Tokens that were not stored count too: "1 2 3" with capacity 2 stores 1 and 2 and
        // returns 3, which lets zelt_xml_praser_get compare the count with the length attribute.
        ++count;
    }
    return count;
}

int zelt_xml_type_differs(const char *name, int data_type) {
    const char *expected = type_name(data_type);
    if (!expected) {
        XLOG("  unknown data_type: %d\n", data_type);
        return 0;
    }
    if (!name) return 1;
    return std::strcmp(name, expected) != 0 ? 1 : 0;
}

// *doc is written only on success, so a caller that tests it afterwards must set it to null first,
// as tuning_read does.
int zelt_xml_init(zelt_xml_doc **doc, const char *path) {
    XLOG("zelt_xml_init enter\n");
    if (!path) {
        XLOG(" xml_file is null\n");
        return 1;
    }
    void *mem = mfnr_malloc(sizeof(zelt_xml_doc));
    if (!mem) {
        XLOG(" doc is null\n");
        return 1;
    }
    zelt_xml_doc *d = new (mem) zelt_xml_doc();
    // A directory or device opens like a file but has no usable size: pugixml
    // would try to allocate whatever the seek reports (2^63 bytes on ext4
    // directories). Only regular files are loaded; the rest fail as a read error.
    struct stat st;
    // When stat fails, load_file still runs and reports the error itself.
    const bool special = stat(path, &st) == 0 && !S_ISREG(st.st_mode);
    const pugi::xml_parse_status status =
        special ? pugi::status_io_error : d->doc.load_file(path, pugi::parse_default, pugi::encoding_auto).status;
    if (status != pugi::status_ok) {
        XLOG(" xml_file[%s]\n", path);
        XLOG(" load_file_result [%d]\n", int(status));
        d->~zelt_xml_doc();
        mfnr_free(mem);
        return 1;
    }
    if (!doc) {  // nowhere to keep it
        d->~zelt_xml_doc();
        mfnr_free(mem);
        return 1;
    }
    *doc = d;
    XLOG("zelt_xml_init end\n");
    return 0;
}

// Clearing the caller's pointer makes a second call return 1 instead of freeing twice. Slots into
// the document must not be read afterwards.
int zelt_xml_praser_deinit(zelt_xml_doc **doc) {
    XLOG("zelt_xml_praser_deinit enter\n");
    if (!doc) {
        XLOG(" xml_doc is null\n");
        return 1;
    }
    if (!*doc) {
        XLOG(" *xml_doc is NULL\n");
        return 1;
    }
    (*doc)->~zelt_xml_doc();
    mfnr_free(*doc);
    *doc = nullptr;
    XLOG("zelt_xml_praser_deinit end\n");
    return 0;
}

zelt_xml_node *zelt_xml_new_node() {
    void *mem = mfnr_malloc(sizeof(zelt_xml_node));
    if (!mem) {
        XLOG("zelt_xml_new_node: node is null\n");
        return nullptr;
    }
    return new (mem) zelt_xml_node();
}

// Frees the slot alone; the node it refers to belongs to the document.
int zelt_xml_delete_node(zelt_xml_node **node) {
    if (!node) {
        XLOG("zelt_xml_delete_node: node is null\n");
        return 1;
    }
    if (!*node) {
        XLOG("zelt_xml_delete_node: *node is NULL\n");
        return 1;
    }
    (*node)->~zelt_xml_node();
    mfnr_free(*node);
    *node = nullptr;
    return 0;
}

namespace {

// First node matching an XPath query; the null node for no match, a query
// that does not compile or memory running out during evaluation.
pugi::xml_node first_match(zelt_xml_doc *doc, const char *query) {
    try {
        // The query starts at the document node, so MFNR5.2/tuning_param begins with the root
        // element.
        return doc->doc.select_node(query).node();
    } catch (...) {
        return pugi::xml_node();
    }
}

}  // namespace

int zelt_xml_get_node_by_tag(zelt_xml_doc *doc, const char *node_tag, zelt_xml_node *node) {
    if (!doc) {
        XLOG("zelt_xml_get_node_by_tag: xml_doc is null\n");
        return 1;
    }
    if (!node_tag) {
        XLOG("zelt_xml_get_node_by_tag: node_tag is null\n");
        return 1;
    }
    if (!node) {
        XLOG("zelt_xml_get_node_by_tag: node is null\n");
        return 1;
    }
    // Written even without a match, so a reused slot does not keep its old node; read_tuning
    // relies on this.
    node->node = first_match(doc, node_tag);
    if (!node->node) {
        XLOG("zelt_xml_get_node_by_tag: get node fail\n");
        return 1;
    }
    return 0;
}

int zelt_xml_get_next_child(zelt_xml_node *node, zelt_xml_node *node_next) {
    if (!node) {
        XLOG("zelt_xml_get_next_child： node is null\n");
        return 1;
    }
    if (!node_next) {
        XLOG("zelt_xml_get_next_child： node_next is null\n");
        return 1;
    }
    // The sibling is looked up before the slot is overwritten, which lets both arguments be the
    // same slot; after the last sibling that slot is empty.
    node_next->node = node->node.next_sibling();
    return node_next->node ? 0 : 1;
}

const char *zelt_xml_node_name(const zelt_xml_node *node) {
    // Text between elements therefore yields "", which matches no level tag, and next_level steps
    // over it.
    if (!node || node->node.type() != pugi::node_element) return "";
    return node->node.name();
}

int zelt_xml_praser_get(zelt_xml_doc *doc, zelt_xml_node *node, const char *node_tag, const char *key, void *value,
                        int data_type, int capacity) {
    if (!value) {
        XLOG("zelt_xml_praser_get:value is null\n");
        return 1;
    }
    if (!doc) {
        XLOG("zelt_xml_praser_get:xml_doc is null\n");
        return 1;
    }
    pugi::xml_node parent;
    // node wins over node_tag, even when its slot is empty.
    if (node) {
        parent = node->node;
    } else if (node_tag) {
        parent = first_match(doc, node_tag);
    } else {
        XLOG("zelt_xml_praser_get:node and node_tag is null\n");
        return 1;
    }
    // A null key names no element, like a key the level lacks.
    const char *name = key ? key : "";
    pugi::xml_node elem = key ? parent.child(key) : pugi::xml_node();

    // A wrong or missing type is only logged; the text is converted by data_type regardless.
    const char *type_text = elem.attribute("type").value();
    if (zelt_xml_type_differs(type_text, data_type))
        XLOG(" zelt_xml_praser_get: name:%s, internal_type:%d, external_type: %s\n", name, data_type, type_text);

    const char *text = elem.first_child().value();
    int n = zelt_xml_parse_values(text, value, data_type, capacity);
    int expected = parse_int(elem.attribute("length").value());
    // A missing length reads as 0 and accepts any count, so a missing key also ends here with 0
    // and value untouched.
    if (expected == 0 || n == expected) return 0;

    const char *fallback = elem.attribute("default").value();
    // The default is written from the first element on and nothing is cleared: with length 3, text
    // "1 2", default "9" and room for three, value ends as 9, 2 and an untouched third.
    zelt_xml_parse_values(fallback, value, data_type, capacity);
    XLOG(" zelt_xml_praser_get: name:%s, length:%d, value:%s, defalt_value: %s\n", name, expected, text, fallback);
    return 0;
}

int zelt_xml_praser_get_attribute_value(zelt_xml_node *node, const char *attribute_name, void *attribute_value,
                                        int data_type, int capacity) {
    if (!node) {
        XLOG("zelt_xml_praser_get_attribute_value: node is null\n");
        return 1;
    }
    if (!attribute_value) {
        XLOG("zelt_xml_praser_get_attribute_value: attribute_value is null\n");
        return 1;
    }
    if (!attribute_name) {
        XLOG("zelt_xml_praser_get_attribute_value: attribute_name is null\n");
        return 1;
    }
    const char *text = node->node.attribute(attribute_name).value();
    // One token is enough to count as a value: gain="abc" reads as 0 with success, while an empty
    // or missing attribute returns 1 and leaves attribute_value as it was.
    if (zelt_xml_parse_values(text, attribute_value, data_type, capacity) == 0) {
        XLOG("zelt_xml_praser_get_attribute_value: external_attribute_value is null\n");
        return 1;
    }
    return 0;
}
