#pragma once
// The three output forms every capture record offers, over its write_json.

#include "json/writer.h"

namespace larkpin::capture_records {

// Compact form into a byte sink (journal lines, command answers).
template <class Record>
json::WriteResult serialize_compact(const Record& record, json::Sink& sink) {
  json::CompactWriter writer(sink);
  return write_json(writer, record);
}

// Pretty form, starting at the writer's current indentation.
template <class Record>
json::WriteResult serialize_pretty(const Record& record, json::Writer& pretty_writer) {
  return write_json(pretty_writer, record);
}

// Value form: objects with their keys in ascending byte order.
template <class Record>
json::Value to_value(const Record& record) {
  return json::build_value([&](json::Writer& w) { return write_json(w, record); });
}

}  // namespace larkpin::capture_records
