// Text edits of a tuning file that keep its layout: one key of one level,
// or the comment line above a level.
#pragma once

#include <string>

bool read_text(const std::string &path, std::string *out);
bool write_text(const std::string &path, const std::string &text);

// Sets the value (text and default attribute) of key in the level whose gain
// attribute is gain_attr (e.g. "4"). False when the level or key is missing.
bool tuning_set(std::string *xml, const std::string &gain_attr, const std::string &key, const std::string &value);
// The value text of key in that level; empty when missing.
std::string tuning_get(const std::string &xml, const std::string &gain_attr, const std::string &key);
// Replaces the text of the comment right above that level's element.
bool tuning_set_level_comment(std::string *xml, const std::string &gain_attr, const std::string &comment);
