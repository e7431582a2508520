/*
 * Edits the XML as plain text with substring searches instead of a parser, so each byte outside a
 * replaced span keeps its place in the layout. tuning_set and tuning_get narrow the text in two
 * steps, first to a level through level_span, then to a key inside it through key_span. The
 * offsets these return hold only until the string is next changed.
 */
#include "tuning_edit.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Span [begin, end) of the level element with that gain; false when absent.
bool level_span(const std::string &xml, const std::string &gain_attr, size_t *begin, size_t *end) {
    // The closing quote belongs to the pattern, so gain "1" does not match a level with gain "16".
    const std::string open = "<sensor_mfnr52_level gain=\"" + gain_attr + "\"";
    const size_t b = xml.find(open);
    if (b == std::string::npos) return false;
    const size_t e = xml.find("</sensor_mfnr52_level>", b);
    if (e == std::string::npos) return false;
    *begin = b;
    *end = e;
    return true;
}

// Positions of the key element's opening tag and its value text in the level.
bool key_span(const std::string &xml, size_t lb, size_t le, const std::string &key, size_t *tag, size_t *vb,
              size_t *ve) {
    // The trailing space keeps a key from matching a longer one that starts with it; it also means
    // the tag must carry an attribute to be found.
    const std::string open = "<" + key + " ";
    const size_t t = xml.find(open, lb);
    if (t == std::string::npos || t >= le) return false;
    const size_t gt = xml.find('>', t);
    const size_t close = xml.find("</" + key + ">", t);
    if (gt == std::string::npos || close == std::string::npos || close >= le) return false;
    *tag = t;
    *vb = gt + 1;
    *ve = close;
    return true;
}

}  // namespace

bool read_text(const std::string &path, std::string *out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    *out = s.str();
    return true;
}

bool write_text(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << text;
    return bool(f);
}

bool tuning_set(std::string *xml, const std::string &gain_attr, const std::string &key, const std::string &value) {
    size_t lb, le, tag, vb, ve;
    if (!level_span(*xml, gain_attr, &lb, &le) || !key_span(*xml, lb, le, key, &tag, &vb, &ve)) return false;
    // The value text lies behind the opening tag, so replacing it first leaves tag and vb valid
    // for the attribute search below.
    xml->replace(vb, ve - vb, value);
    // The default attribute mirrors the value.
    const size_t d = xml->find("default=\"", tag);
    // d < vb keeps the search inside this opening tag. In <k default="3">3</k> with tag at 0, d is
    // 3, the old value starts at d + 9 = 12 and q is 13.
    if (d != std::string::npos && d < vb) {
        const size_t q = xml->find('"', d + 9);
        xml->replace(d + 9, q - (d + 9), value);
    }
    return true;
}

std::string tuning_get(const std::string &xml, const std::string &gain_attr, const std::string &key) {
    size_t lb, le, tag, vb, ve;
    if (!level_span(xml, gain_attr, &lb, &le) || !key_span(xml, lb, le, key, &tag, &vb, &ve)) return "";
    return xml.substr(vb, ve - vb);
}

bool tuning_set_level_comment(std::string *xml, const std::string &gain_attr, const std::string &comment) {
    size_t lb, le;
    if (!level_span(*xml, gain_attr, &lb, &le)) return false;
    const size_t cb = xml->rfind("<!--", lb);
    if (cb == std::string::npos) return false;
    const size_t ce = xml->find("-->", cb);
    // A comment that closes after lb would enclose the element itself.
    if (ce == std::string::npos || ce > lb) return false;
    // Only the comment directly above the element (whitespace between).
    if (xml->find_first_not_of(" \t\r\n", ce + 3) != lb) return false;
    xml->replace(cb, ce + 3 - cb, "<!-- " + comment + " -->");
    return true;
}
