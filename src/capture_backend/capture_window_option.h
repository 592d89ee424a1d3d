#pragma once
// One entry of the window catalogue and its JSON form: keys id, title,
// appName, width, height, preview, in this order; an absent preview is
// written as null, never left out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/writer.h"

namespace larkpin::capture_backend {

struct CaptureWindowOption {
  std::string id;        // the window handle's value as a signed decimal
  std::string title;     // as the window reports it, not trimmed
  std::string app_name;  // the executable's file stem; empty when unknown
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> preview;  // "data:image/png;base64,…"
  bool operator==(const CaptureWindowOption&) const = default;
};

json::WriteResult write_json(json::Writer& writer, const CaptureWindowOption& option);

// The entry writer of the preview key: the key, then the data URL or null.
json::WriteResult write_preview_entry(json::Writer& writer, const std::optional<std::string>& preview);

// The compact JSON array that capture_window_options answers.
std::string capture_window_options_json(const std::vector<CaptureWindowOption>& options);

}  // namespace larkpin::capture_backend
