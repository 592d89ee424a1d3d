#pragma once
// The names the program's threads carry, as system tools (ps, top, gdb,
// /proc/<pid>/task/<tid>/comm) show them. Linux holds at most 15 bytes: a
// longer name is refused and the thread keeps its parent's name, so every
// name lives here, checked at compile time.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace larkpin::thread_names {

inline constexpr std::size_t kMaxBytes = 15;

// The smart capture's step worker: turns input into steps and assets.
inline constexpr char kStepWorker[] = "larkpin-step";
// The input monitor's hook thread: reads mouse and keyboard events.
inline constexpr char kInputMonitor[] = "larkpin-input";
// The single-instance listener: takes the starts handed over by later launches.
inline constexpr char kInstanceListener[] = "larkpin-single";
// Reads embedded and local files for the web view's custom scheme.
inline constexpr char kAssetReader[] = "larkpin-assets";
// The end-to-end test probe of the program.
inline constexpr char kTestProbe[] = "larkpin-probe";
// The clip recorder: encodes the video clips of a capture.
inline constexpr char kClipRecorder[] = "larkpin-video";
// Finalizes and syncs the clips the recorder has closed.
inline constexpr char kClipFinisher[] = "larkpin-clips";
// The browser companion's listener: the extension's local connection.
inline constexpr char kCompanionListener[] = "larkpin-chrome";
// Reads the browser companion's stored pairing from the secret service.
inline constexpr char kPairingReader[] = "larkpin-pairing";

inline constexpr std::array<std::string_view, 9> kAll{
    kStepWorker,   kInputMonitor,      kInstanceListener, kAssetReader,   kTestProbe,
    kClipRecorder, kClipFinisher, kCompanionListener, kPairingReader,
};
static_assert(std::ranges::all_of(kAll, [](std::string_view name) { return !name.empty() && name.size() <= kMaxBytes; }),
              "a thread name holds at most 15 bytes");

}  // namespace larkpin::thread_names

namespace larkpin {

// Names the calling thread; false when the system refused the name.
bool name_current_thread(const char* name);

}  // namespace larkpin
