#pragma once
// The few members of a manifest that the upload's check and the removal look
// at, found as lookups in the manifest's value tree find them, without the
// tree, which costs many times the file: a member counts only where it has
// the kind looked for (a string; an array), an object keeps the later of two
// equal keys, and everything else is passed over unbuilt. The manifest need
// not be one its record would read; what it names is handed to an outline,
// which keeps only what its answer needs.

#include <optional>
#include <string>
#include <string_view>

#include "json/de.h"

namespace larkpin::capture_records {

// One element of "assets"; an element that is no object has no member.
struct OutlineAsset {
  std::optional<std::string> id;
  std::optional<std::string> file_path;
  std::optional<std::string> sha256;
};

class ManifestOutline {
 public:
  virtual ~ManifestOutline() = default;
  virtual void project_id(std::string_view) {}
  // Once where "assets" is an array, then each of its elements in order.
  virtual void asset_list() {}
  virtual void asset(const OutlineAsset&) {}
  // Once where "steps" is an array, then the "id" of each of its elements.
  virtual void step_list() {}
  virtual void step(const std::optional<std::string>&) {}
};

// Reads the manifest file's text into outline; a text that is no JSON fails
// as parse_value does, and what outline heard until then counts for nothing.
json::Result<void> read_manifest_outline(std::string_view text, ManifestOutline& outline);

}  // namespace larkpin::capture_records
