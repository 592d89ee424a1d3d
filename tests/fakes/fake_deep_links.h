#pragma once
// The shell's deep-link facility as a test sets it up: a registration that
// succeeds or fails with the given text, the links of the first start, and
// the listener of links opened while running, kept for the test to call.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lifecycle.h"

namespace larkpin::fakes {

struct FakeDeepLinks final : app::DeepLinkFacility {
  std::optional<std::string> registration_error;
  std::optional<std::vector<std::string>> startup;
  std::function<void(std::string_view)> listener;
  void register_schemes(std::function<void(std::expected<void, std::string>)> done) override {
    if (registration_error) done(std::unexpected(*registration_error));
    else done({});
  }
  std::optional<std::vector<std::string>> startup_urls() override { return startup; }
  void subscribe_opened_urls(std::function<void(std::string_view)> l) override { listener = std::move(l); }
};

}  // namespace larkpin::fakes
