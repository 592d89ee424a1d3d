#include "support/sound_server.h"

#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "support/xvfb_display.h"

namespace larkpin::test_support {

std::unique_ptr<SoundServer> SoundServer::start(std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<SoundServer> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (!program_available("pulseaudio")) return fail("pulseaudio is not installed");
  std::unique_ptr<SoundServer> server(new SoundServer());
  std::random_device rd;
  server->folder_ = std::filesystem::temp_directory_path() /
                    ("larkpin-sound-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(server->folder_ / "home");
  const auto socket = server->folder_ / "native";
  server->address_ = "unix:" + socket.string();
  ChildProcess::Options options;
  options.argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                  "--disallow-exit", "-L",
                  "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string(), "-L",
                  "module-null-sink sink_name=test", "-L", "module-always-sink"};
  options.environment = {{"XDG_RUNTIME_DIR", server->folder_.string()},
                         {"HOME", (server->folder_ / "home").string()},
                         {"PULSE_SERVER", ""}};
  auto child = ChildProcess::start(options, error);
  if (!child) return nullptr;
  server->server_ = std::move(child);
  // Ready once the socket answers a client.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < until;) {
    if (std::filesystem::exists(socket) &&
        run_program({"pactl", "info"}, server->environment(), std::chrono::seconds(5)) == 0) {
      return server;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fail("the sound server did not come up");
}

SoundServer::~SoundServer() {
  server_.reset();
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

std::optional<ChildProcess> SoundServer::play_tone(double seconds, int frequency_hz, std::string* error) {
  const auto tone = folder_ / ("tone-" + std::to_string(frequency_hz) + "-" + std::to_string(seconds) + ".wav");
  if (!std::filesystem::exists(tone)) {
    if (run_program({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.string(), "synth",
                     std::to_string(seconds), "sine", std::to_string(frequency_hz)}) != 0) {
      if (error) *error = "sox could not make the tone";
      return std::nullopt;
    }
  }
  ChildProcess::Options options;
  // Played as a user's player plays, with the server's default latency: the
  // sink then renders up to two seconds ahead in long blocks, which a
  // recording must cope with.
  options.argv = {"paplay", tone.string()};
  options.environment = environment();
  auto player = ChildProcess::start(options, error);
  if (!player) return player;
  // The sink follows a new client's latency only at the end of the block it
  // is rendering, which lasts up to two seconds; until then a new recording
  // gets nothing. The tone counts as playing once a fresh recording hears it.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < until;) {
    if (monitor_hears_sound()) return player;
  }
  if (error) *error = "the tone was never heard on the sink's monitor";
  return std::nullopt;
}

bool SoundServer::monitor_hears_sound() {
  std::string output;
  const int status = run_program(
      {"sh", "-c",
       "parec --device=test.monitor --latency-msec=20 --format=s16le --rate=48000 --channels=2 --raw | "
       "sox -t raw -r 48000 -e signed -b 16 -c 2 - -n trim 0 0.1 stat 2>&1"},
      environment(), std::chrono::seconds(10), &output);
  const auto at = output.find("Maximum amplitude:");
  if (status != 0 || at == std::string::npos) return false;
  return std::stod(output.substr(at + std::string("Maximum amplitude:").size())) > 0.1;
}

}  // namespace larkpin::test_support
