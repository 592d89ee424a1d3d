#pragma once
// Where the test host gets its managers and its links: the program's own
// managed states (program_states.h), with the one thing the host keeps apart
// from the user's desktop, its credential store, in memory; and the links of
// its command line for the program's setup hook (program_setup.h).

#include <memory>
#include <string>
#include <vector>

#include "commands/app.h"
#include "lifecycle.h"
#include "program_states.h"

namespace larkpin::host {

// The program's managed states on an empty credential store in memory.
std::unique_ptr<app::ProgramStates> register_managers(commands::App& app);

// The host registers no scheme with the system, and a link opened while it
// runs comes as a second start; its command line's links are the first start's.
class HostDeepLinks final : public app::DeepLinkFacility {
 public:
  explicit HostDeepLinks(std::vector<std::string> urls);
  void register_schemes(std::function<void(std::expected<void, std::string>)> done) override { done({}); }
  std::optional<std::vector<std::string>> startup_urls() override;
  void subscribe_opened_urls(std::function<void(std::string_view)>) override {}

 private:
  std::vector<std::string> args_;  // as a first start's program arguments
};

}  // namespace larkpin::host
