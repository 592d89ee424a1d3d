// larkpin-command-catalogue: writes the dispatcher's command catalogue as
// JSON, so that the web page's own catalogue of commands can be compared
// with it and the two cannot drift apart. Never installed or shipped.
//
//   larkpin-command-catalogue > command-catalogue.json
//
// [{"name":"capture_support","asynchronous":false,"rejection":"text"},…]

#include <iostream>
#include <string_view>

#include "commands/dispatcher.h"

namespace {

using larkpin::commands::FailureKind;

// The record family each command rejects with, in the page's words.
std::string_view rejection_word(FailureKind failure) {
  switch (failure) {
    case FailureKind::PlainText: return "text";
    case FailureKind::CaptureApi: return "capture";
    case FailureKind::CaptureCommand: return "capture";
    case FailureKind::Cloud: return "cloud";
    case FailureKind::Settings: return "settings";
  }
  return "text";
}

}  // namespace

int main() {
  std::cout << "[";
  bool first = true;
  for (const auto& info : larkpin::commands::command_catalogue()) {
    // Command names are plain snake_case words; nothing needs escaping.
    std::cout << (first ? "\n" : ",\n") << "  {\"name\":\"" << info.name
              << "\",\"asynchronous\":" << (info.asynchronous ? "true" : "false") << ",\"rejection\":\""
              << rejection_word(info.failure) << "\"}";
    first = false;
  }
  std::cout << "\n]\n";
  return 0;
}
