#pragma once
// The value form as text, for documents whose value tree would cost many
// times their size: the compact text parse_value and to_compact_string give,
// made without the tree, and records read from it as from the tree.

#include <string>
#include <string_view>

#include "json/de.h"

namespace larkpin::json {

// The compact text of the value parse_value gives (objects in ascending key
// order, the later of two equal keys kept), with the same failures. Beside
// the text it holds the start of each member of the objects still open.
Result<std::string> value_form_text(std::string_view text);

// Reads a typed record from a text value_form_text made, with the answers
// and failures read_value_tree gives for the tree of that value.
Result<void> read_value_form_text(std::string_view value_form, ReadFn read_fn);

template <class T>
Result<T> from_value_form_text(std::string_view value_form) {
  return detail::read_record<T>([value_form](ReadFn read) { return read_value_form_text(value_form, read); });
}

// Reads a typed record from JSON text with the answers and failures
// read_value_tree gives for the tree parse_value makes of it, without the
// tree: a failure with a position is the text's (parse_value's), one without
// is the record's. Text in value form, or with its keys in another order, is
// read in one pass; where that pass cannot answer as the tree would (a
// repeated key, any failure) the value form is read instead, so read_fn may
// be called twice and must start afresh each time.
Result<void> read_text_by_tree_rules(std::string_view text, ReadFn read_fn);

template <class T>
Result<T> from_text_by_tree_rules(std::string_view text) {
  return detail::read_record<T>([text](ReadFn read) { return read_text_by_tree_rules(text, read); });
}

}  // namespace larkpin::json
