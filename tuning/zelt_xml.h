// A thin layer over pugixml for the tuning reader: open a file, find nodes by
// XPath, walk siblings and read typed values from element texts and
// attributes. Failures are logged at debug priority with the tag "zelt_xml";
// functions return 0 for success and 1 for failure unless stated otherwise.
#pragma once

// Opaque handles: a loaded document and a slot holding one node (or none).
struct zelt_xml_doc;
struct zelt_xml_node;

// Data type codes and the storage written per value.
enum zelt_xml_type : int {
    ZELT_XML_BOOL = 0,     // 1 byte, 1 when the integer is nonzero
    ZELT_XML_INT8 = 1,     // 1 byte, low 8 bits
    ZELT_XML_UINT8 = 2,    // 1 byte, low 8 bits
    ZELT_XML_INT16 = 3,    // 2 bytes, low 16 bits
    ZELT_XML_UINT16 = 4,   // 2 bytes, low 16 bits
    ZELT_XML_INT = 5,      // 4 bytes
    ZELT_XML_UINT = 6,     // 4 bytes
    ZELT_XML_FLOAT = 7,    // 4-byte float (parsed as double, then rounded)
    ZELT_XML_STRING = 8,   // characters and a NUL at the start of the destination
    ZELT_XML_LONG = 9,     // 8 bytes
    ZELT_XML_ULONG = 10,   // 8 bytes
    ZELT_XML_DOUBLE = 11,  // 8-byte double
};

// Texts longer than this are cut before they are split.
enum : int { ZELT_XML_TEXT_MAX = 255 };

// Splits text at spaces and stores the converted tokens as elements of dst.
// capacity is the number of values dst holds (for ZELT_XML_STRING: its size
// in bytes; every token is copied to the start, cut to capacity - 1
// characters). Only the first capacity tokens are stored, but the result is
// the number of tokens in the text. No token leaves dst untouched.
int zelt_xml_parse_values(const char *text, void *dst, int data_type, int capacity);

// 1 when type_name is not the name of data_type, else 0 (also for an
// unknown code, which is logged).
int zelt_xml_type_differs(const char *type_name, int data_type);

int zelt_xml_init(zelt_xml_doc **doc, const char *path);
int zelt_xml_praser_deinit(zelt_xml_doc **doc);

// A new slot holding no node, or null when it cannot be allocated.
zelt_xml_node *zelt_xml_new_node();
int zelt_xml_delete_node(zelt_xml_node **node);

// Stores the first node matching the XPath query in node; 1 when none.
int zelt_xml_get_node_by_tag(zelt_xml_doc *doc, const char *node_tag, zelt_xml_node *node);
// Stores the sibling after node's node (of any name) in node_next; 1 when
// there is none. Both may be the same slot.
int zelt_xml_get_next_child(zelt_xml_node *node, zelt_xml_node *node_next);

// The element name of the slot's node; "" when the slot holds no node or a
// node that is not an element.
const char *zelt_xml_node_name(const zelt_xml_node *node);

// Reads the value element named key under node (or, without node, under the
// first match of node_tag). A missing key leaves value as it was; a count that
// differs from the element's nonzero length attribute reads its default
// attribute instead. capacity as for zelt_xml_parse_values.
int zelt_xml_praser_get(zelt_xml_doc *doc, zelt_xml_node *node, const char *node_tag, const char *key, void *value,
                        int data_type, int capacity = 1);
// Reads the attribute of node's node; 1 when it is missing or holds no value.
int zelt_xml_praser_get_attribute_value(zelt_xml_node *node, const char *attribute_name, void *attribute_value,
                                        int data_type, int capacity = 1);
