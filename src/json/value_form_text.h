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
  T out{};
  if (auto r = read_value_form_text(value_form, [&out](Deserializer& d) { return read_into(d, out); }); !r)
    return std::unexpected(r.error());
  return out;
}

}  // namespace larkpin::json
