#pragma once
// A private PulseAudio server for tests: its own runtime folder, a null sink
// named "test" as the default output device, anonymous access on its unix
// socket. Clients reach it through PULSE_SERVER (environment()). It ends with
// the object.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace larkpin::test_support {

class SoundServer {
 public:
  // Empty (with the reason in error) when pulseaudio cannot be started.
  static std::unique_ptr<SoundServer> start(std::string* error = nullptr);
  ~SoundServer();

  // "unix:<socket>"
  const std::string& address() const { return address_; }
  Environment environment() const { return {{"PULSE_SERVER", address_}}; }

  // Plays a sine tone of the given length in the background, answering once
  // a recording of the sink would hear it; it stops when the returned
  // process goes.
  std::optional<ChildProcess> play_tone(double seconds, int frequency_hz = 440, std::string* error = nullptr);

 private:
  SoundServer() = default;
  bool monitor_hears_sound();
  std::filesystem::path folder_;
  std::string address_;
  std::optional<ChildProcess> server_;
};

}  // namespace larkpin::test_support
