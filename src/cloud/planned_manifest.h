#pragma once
// What the still upload's check needs of a manifest: its project, how many
// assets and steps it lists, and only of those the plan names, the first
// asset of each id and whether each step is there. So a manifest of any size
// costs the check no more than its plan.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "capture_records/manifest_outline.h"
#include "cloud/upload_commands.h"

namespace larkpin::cloud {

class PlannedManifest final : public capture_records::ManifestOutline {
 public:
  explicit PlannedManifest(const CloudUploadCommands& commands);

  void project_id(std::string_view id) override;
  void asset_list() override;
  void asset(const capture_records::OutlineAsset& asset) override;
  void step_list() override;
  void step(const std::optional<std::string>& id) override;

  const std::optional<std::string>& project_id() const { return project_id_; }
  // None where the manifest has no such list.
  std::optional<std::size_t> asset_count() const { return asset_count_; }
  std::optional<std::size_t> step_count() const { return step_count_; }
  // The first asset of the manifest with this id, of those the plan names.
  const capture_records::OutlineAsset* asset_of(std::string_view id) const;
  bool lists_step(std::string_view id) const;

 private:
  std::optional<std::string> project_id_;
  std::optional<std::size_t> asset_count_;
  std::optional<std::size_t> step_count_;
  // Keyed by the plan's own ids, which outlive the check.
  std::map<std::string_view, std::optional<capture_records::OutlineAsset>, std::less<>> assets_;
  std::map<std::string_view, bool, std::less<>> steps_;
};

}  // namespace larkpin::cloud
