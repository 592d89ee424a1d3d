// The desktop around an end-to-end run of the web page: a private Xvfb
// display with openbox, X11 test windows, optionally a private sound server
// and the fake cloud service over TLS. The page's tests start it, read its
// one ready line, start the test host in its environment and ask it for the
// service's request log; everything ends when its standard input closes.
//
//   larkpin-e2e-stage [--cloud still|video] [--sound]
//                     [--window TITLE X Y WIDTH HEIGHT RRGGBB]...
//
// Ready line: {"display":":N","pulseServer":"unix:…"|null,
//              "cloud":{"baseUrl":"https://127.0.0.1:P","caBundle":"…"}|null,
//              "windows":[{"title":"…","id":N,"pid":N}]}
// Commands, one a line, each answered with one line:
//   requests        {"requests":[…]} (see stage_request_log.h)
//   reports K       {"reports":["button 1",…]}: what window K printed since the last ask
//   tone SECONDS    {"tone":true}: a 440 Hz tone on the sound server, in the background

#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/stage_cloud.h"
#include "json/writer.h"
#include "support/sound_server.h"
#include "support/x_test_window_process.h"
#include "support/xvfb_display.h"

namespace {

using namespace larkpin;
using namespace std::chrono_literals;

struct StageOptions {
  std::optional<e2e::CloudScript> cloud;
  bool sound = false;
  std::vector<test_support::XTestWindowOptions> windows;
};

// A whole decimal (or, with base 16, hexadecimal) number; none otherwise.
template <typename Number>
std::optional<Number> whole_number(std::string_view text, int base = 10) {
  Number value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<StageOptions> parse(int argc, char** argv, std::string& error) {
  StageOptions options;
  for (int k = 1; k < argc; ++k) {
    const std::string key = argv[k];
    if (key == "--sound") {
      options.sound = true;
    } else if (key == "--cloud" && k + 1 < argc) {
      const std::string script = argv[++k];
      if (script == "still") options.cloud = e2e::CloudScript::Still;
      else if (script == "video") options.cloud = e2e::CloudScript::Video;
      else return error = "unknown cloud script " + script, std::nullopt;
    } else if (key == "--window" && k + 6 < argc) {
      test_support::XTestWindowOptions window;
      window.title = argv[k + 1];
      auto x = whole_number<int>(argv[k + 2]), y = whole_number<int>(argv[k + 3]);
      auto width = whole_number<int>(argv[k + 4]), height = whole_number<int>(argv[k + 5]);
      auto colour = whole_number<std::uint32_t>(argv[k + 6], 16);
      if (!x || !y || !width || !height || !colour) return error = "a window needs X Y WIDTH HEIGHT RRGGBB", std::nullopt;
      window.x = *x;
      window.y = *y;
      window.width = *width;
      window.height = *height;
      window.colour = *colour;
      options.windows.push_back(window);
      k += 6;
    } else {
      return error = "unknown argument " + key, std::nullopt;
    }
  }
  return options;
}

std::string json_text(std::string_view text) {
  std::string out;
  json::append_json_string(out, text);
  return out;
}

// Reads what the window printed until it has been quiet for a moment.
std::string drain_reports(test_support::XTestWindow& window) {
  std::string out = R"({"reports":[)";
  bool first = true;
  while (auto line = window.next_report(100ms)) {
    if (!first) out += ",";
    first = false;
    out += json_text(*line);
  }
  return out + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = parse(argc, argv, error);
  if (!options) {
    std::cerr << "larkpin-e2e-stage: " << error << "\n";
    return 2;
  }
  auto display = test_support::XvfbDisplay::start(test_support::XvfbDisplay::WindowManager::Openbox, &error);
  if (!display) {
    std::cerr << "larkpin-e2e-stage: no virtual display: " << error << "\n";
    return 1;
  }
  std::unique_ptr<test_support::SoundServer> sound;
  if (options->sound) {
    sound = test_support::SoundServer::start(&error);
    if (!sound) {
      std::cerr << "larkpin-e2e-stage: no sound server: " << error << "\n";
      return 1;
    }
  }
  std::unique_ptr<e2e::StageCloud> cloud;
  if (options->cloud) cloud = std::make_unique<e2e::StageCloud>(*options->cloud);
  std::vector<test_support::ChildProcess> tones;  // each ends with its process
  std::vector<test_support::XTestWindow> windows;
  for (const auto& window_options : options->windows) {
    auto window = test_support::XTestWindow::open(display->name(), window_options, &error);
    if (!window) {
      std::cerr << "larkpin-e2e-stage: the window " << window_options.title << " did not open: " << error << "\n";
      return 1;
    }
    windows.push_back(std::move(*window));
  }

  std::string ready = R"({"display":)" + json_text(display->name());
  ready += R"(,"pulseServer":)" + (sound ? json_text(sound->address()) : std::string("null"));
  ready += R"(,"cloud":)";
  ready += cloud ? R"({"baseUrl":)" + json_text(cloud->service().base_url()) + R"(,"caBundle":)" +
                       json_text(cloud->service().ca_bundle().string()) + "}"
                 : std::string("null");
  ready += R"(,"windows":[)";
  for (std::size_t k = 0; k < windows.size(); ++k) {
    if (k > 0) ready += ",";
    ready += R"({"title":)" + json_text(options->windows[k].title) + R"(,"id":)" + std::to_string(windows[k].id()) +
             R"(,"pid":)" + std::to_string(windows[k].pid()) + "}";
  }
  ready += "]}";
  std::cout << ready << std::endl;

  for (std::string line; std::getline(std::cin, line);) {
    if (line == "requests") {
      std::cout << (cloud ? e2e::request_log_json(cloud->service().requests()) : std::string(R"({"requests":[]})"))
                << std::endl;
    } else if (line.starts_with("reports ")) {
      auto index = whole_number<std::size_t>(std::string_view(line).substr(8));
      std::cout << (index && *index < windows.size() ? drain_reports(windows[*index]) : std::string(R"({"reports":[]})"))
                << std::endl;
    } else if (line.starts_with("tone ") && sound) {
      auto seconds = whole_number<unsigned>(std::string_view(line).substr(5));
      if (!seconds) {
        std::cout << R"({"error":"tone SECONDS takes a whole number"})" << std::endl;
        continue;
      }
      auto tone = sound->play_tone(*seconds, 440, &error);
      if (tone) tones.push_back(std::move(*tone));
      std::cout << (tone ? std::string(R"({"tone":true})") : R"({"error":)" + json_text(error) + "}") << std::endl;
    } else {
      std::cout << R"({"error":)" << json_text("unknown command " + line) << "}" << std::endl;
    }
  }
  return 0;
}
