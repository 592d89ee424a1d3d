#include "capture_records/manifest_outline.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/function_ref.h"
#include "json/value_form_text.h"

namespace larkpin::capture_records {

namespace {

using json::Deserializer;
using json::Result;
using Kind = json::Value::Kind;

using MemberFn = FunctionRef<Result<void>(std::size_t, Deserializer&)>;

// The members of an object under the keys asked for, each handed over by
// its key's position; every other member is passed over.
template <std::size_t N>
class KnownMembers final : public json::StructVisitor {
 public:
  KnownMembers(const std::array<std::string_view, N>& keys, MemberFn member) : keys_(keys), member_(member) {}

  Result<void> visit_map(json::MapAccess& map) override {
    while (true) {
      auto key = map.next_key();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) return {};
      const auto known = std::find(keys_.begin(), keys_.end(), **key);
      if (known == keys_.end()) {
        if (auto r = map.skip_value(); !r) return r;
        continue;
      }
      const auto index = static_cast<std::size_t>(known - keys_.begin());
      if (auto r = map.next_value([this, index](Deserializer& d) { return member_(index, d); }); !r) return r;
    }
  }

  // Only objects are read with it; an array would name no member.
  Result<void> visit_seq(json::SeqAccess& seq) override {
    while (true) {
      auto had = seq.next_element([](Deserializer& d) { return d.skip(); });
      if (!had) return std::unexpected(std::move(had.error()));
      if (!*had) return {};
    }
  }

 private:
  const std::array<std::string_view, N>& keys_;
  MemberFn member_;
};

// Reads the value that comes next with read where it has the kind; a value
// of any other kind is passed over.
Result<void> read_if(Deserializer& d, Kind kind, FunctionRef<Result<void>()> read) {
  auto next = d.peek_kind();
  if (!next) return std::unexpected(std::move(next.error()));
  return *next == kind ? read() : d.skip();
}

template <std::size_t N>
Result<void> read_known_members(Deserializer& d, const std::array<std::string_view, N>& keys, MemberFn member) {
  return read_if(d, Kind::Object, [&]() -> Result<void> {
    KnownMembers<N> visitor(keys, member);
    return d.read_struct("an object", visitor);
  });
}

Result<void> read_string_if_any(Deserializer& d, std::optional<std::string>& out) {
  return read_if(d, Kind::String, [&]() -> Result<void> {
    auto text = d.read_string();
    if (!text) return std::unexpected(std::move(text.error()));
    out = std::move(*text);
    return {};
  });
}

// The elements of an array, once list() is told there is one.
Result<void> read_list_if_any(Deserializer& d, FunctionRef<void()> list, json::ReadFn element) {
  return read_if(d, Kind::Array, [&]() -> Result<void> {
    list();
    return d.read_seq(element);
  });
}

constexpr std::array<std::string_view, 3> kAssetKeys{"filePath", "id", "sha256"};
constexpr std::array<std::optional<std::string> OutlineAsset::*, 3> kAssetMembers{
    &OutlineAsset::file_path, &OutlineAsset::id, &OutlineAsset::sha256};
constexpr std::array<std::string_view, 1> kStepKeys{"id"};
constexpr std::array<std::string_view, 3> kManifestKeys{"assets", "projectId", "steps"};

Result<void> read_asset(Deserializer& d, ManifestOutline& outline) {
  OutlineAsset asset;
  auto read = read_known_members(d, kAssetKeys, [&asset](std::size_t k, Deserializer& member) {
    return read_string_if_any(member, asset.*kAssetMembers[k]);
  });
  if (!read) return read;
  outline.asset(asset);
  return {};
}

Result<void> read_step(Deserializer& d, ManifestOutline& outline) {
  std::optional<std::string> id;
  auto read = read_known_members(d, kStepKeys, [&id](std::size_t, Deserializer& member) { return read_string_if_any(member, id); });
  if (!read) return read;
  outline.step(id);
  return {};
}

Result<void> read_manifest(Deserializer& d, ManifestOutline& outline) {
  return read_known_members(d, kManifestKeys, [&outline](std::size_t k, Deserializer& member) -> Result<void> {
    switch (k) {
      case 0:
        return read_list_if_any(member, [&outline] { outline.asset_list(); },
                                [&outline](Deserializer& element) { return read_asset(element, outline); });
      case 1: {
        std::optional<std::string> project_id;
        if (auto r = read_string_if_any(member, project_id); !r) return r;
        if (project_id) outline.project_id(*project_id);
        return {};
      }
      default:
        return read_list_if_any(member, [&outline] { outline.step_list(); },
                                [&outline](Deserializer& element) { return read_step(element, outline); });
    }
  });
}

}  // namespace

json::Result<void> read_manifest_outline(std::string_view text, ManifestOutline& outline) {
  // The value form holds one member per key, the later of two, and refuses
  // what the tree refuses even in members passed over.
  auto value_form = json::value_form_text(text);
  if (!value_form) return std::unexpected(std::move(value_form.error()));
  return json::read_value_form_text(*value_form, [&outline](Deserializer& d) { return read_manifest(d, outline); });
}

}  // namespace larkpin::capture_records
