/*
 * Writes catalogue entries as compact JSON, step by step; the first write that fails ends the
 * work, and its error is handed up unchanged through entry and array.
 */
#include "capture_backend/capture_window_option.h"

namespace larkpin::capture_backend {

json::WriteResult write_preview_entry(json::Writer& w, const std::optional<std::string>& preview) {
  if (auto e = w.key("preview"); !e) return e;
  // Only a missing value gives null; a preview that is present but empty is written as an empty
  // string.
  return preview ? w.string(*preview) : w.null();
}

json::WriteResult write_json(json::Writer& w, const CaptureWindowOption& o) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.field("id", o.id); !e) return e;
  if (auto e = w.field("title", o.title); !e) return e;
  if (auto e = w.field("appName", o.app_name); !e) return e;
  if (auto e = w.field_u64("width", o.width); !e) return e;
  if (auto e = w.field_u64("height", o.height); !e) return e;
  if (auto e = write_preview_entry(w, o.preview); !e) return e;
  return w.end_object();
}

std::string capture_window_options_json(const std::vector<CaptureWindowOption>& options) {
  // Capturing the list by reference is enough, since the text is complete when compact_text
  // returns.
  return json::compact_text([&options](json::Writer& w) -> json::WriteResult {
    if (auto e = w.begin_array(); !e) return e;
    for (const auto& option : options) {
      if (auto e = write_json(w, option); !e) return e;
    }
    return w.end_array();
  });
}

}  // namespace larkpin::capture_backend
