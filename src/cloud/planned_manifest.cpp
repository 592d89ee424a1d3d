/*
 * Collects what a manifest's outline says about the ids of an upload plan. The constructor enters
 * the planned ids as not yet seen, the callbacks count the entries and mark planned ids, and the
 * lookups answer from those marks. asset_list has to come before asset, and step_list before step,
 * because they set the counts that the others raise.
 */
#include "cloud/planned_manifest.h"

namespace larkpin::cloud {

PlannedManifest::PlannedManifest(const CloudUploadCommands& commands) {
  for (const CloudAssetCommand& asset : commands.assets) assets_.emplace(asset.asset_id, std::nullopt);
  for (const CloudStepCommand& step : commands.steps) steps_.emplace(step.client_step_id, false);
}

void PlannedManifest::project_id(std::string_view id) { project_id_ = std::string(id); }

void PlannedManifest::asset_list() { asset_count_ = 0; }

void PlannedManifest::asset(const capture_records::OutlineAsset& asset) {
  ++*asset_count_;
  if (!asset.id) return;
  auto planned = assets_.find(*asset.id);
  // Of two assets with one id the first stays; the second still raises the count.
  if (planned != assets_.end() && !planned->second) planned->second = asset;
}

void PlannedManifest::step_list() { step_count_ = 0; }

void PlannedManifest::step(const std::optional<std::string>& id) {
  ++*step_count_;
  if (!id) return;
  if (auto planned = steps_.find(*id); planned != steps_.end()) planned->second = true;
}

const capture_records::OutlineAsset* PlannedManifest::asset_of(std::string_view id) const {
  auto planned = assets_.find(id);
  return planned != assets_.end() && planned->second ? &*planned->second : nullptr;
}

bool PlannedManifest::lists_step(std::string_view id) const {
  auto planned = steps_.find(id);
  return planned != steps_.end() && planned->second;
}

}  // namespace larkpin::cloud
