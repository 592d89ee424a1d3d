#pragma once
// The closed enumerations of the capture records. Each value has a fixed
// position (the row order below) and exactly one word; the word is the only
// form a value takes in JSON, and the positions order the words in every
// message that lists them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/de.h"
#include "json/writer.h"

namespace larkpin::capture_records {

enum class TargetKind : std::uint8_t { Window, Display, Emulator, MirroredDevice };
enum class NativeProducer : std::uint8_t { MacosScreencapturekit, WindowsGdi, AndroidAdb, IosSimctl };
enum class NativeStepType : std::uint8_t { Click, Input, Scroll, Navigation, Manual };
enum class Platform : std::uint8_t { Macos, Windows, Ios, Android };
// The "kind" of a NativeSource.
enum class SourceKind : std::uint8_t { Desktop, Emulator, MirroredDevice };
enum class SessionStatus : std::uint8_t { Ready, Recording, Paused, Finalizing, Completed, Failed };
// Settings and device words, written by the records on behalf of their owners.
enum class CaptureMode : std::uint8_t { Still, Video };
enum class ClipLength : std::uint8_t { Short, Normal, Long };
enum class StartDelay : std::uint8_t { None, Three, Five };
enum class DevicePlatform : std::uint8_t { Ios, Android };
enum class DeviceConnection : std::uint8_t { Simulator, Emulator, Usb, WirelessLan };

template <class E>
struct EnumWords;

#define LARKPIN_ENUM_WORDS(Type, ...)                                                  \
  template <>                                                                           \
  struct EnumWords<Type> {                                                              \
    static constexpr auto words = std::to_array<std::string_view>({__VA_ARGS__});      \
    static constexpr std::string_view name = "enum " #Type;                             \
  }

LARKPIN_ENUM_WORDS(TargetKind, "window", "display", "emulator", "mirrored-device");
LARKPIN_ENUM_WORDS(NativeProducer, "macos.screencapturekit", "windows.gdi", "android.adb", "ios.simctl");
LARKPIN_ENUM_WORDS(NativeStepType, "click", "input", "scroll", "navigation", "manual");
LARKPIN_ENUM_WORDS(Platform, "macos", "windows", "ios", "android");
LARKPIN_ENUM_WORDS(SourceKind, "desktop", "emulator", "mirrored-device");
LARKPIN_ENUM_WORDS(SessionStatus, "ready", "recording", "paused", "finalizing", "completed", "failed");
LARKPIN_ENUM_WORDS(CaptureMode, "still", "video");
LARKPIN_ENUM_WORDS(ClipLength, "short", "normal", "long");
LARKPIN_ENUM_WORDS(StartDelay, "none", "three", "five");
LARKPIN_ENUM_WORDS(DevicePlatform, "ios", "android");
LARKPIN_ENUM_WORDS(DeviceConnection, "simulator", "emulator", "usb", "wireless-lan");

#undef LARKPIN_ENUM_WORDS

template <class E>
concept WordEnum = requires { EnumWords<E>::words; };

template <WordEnum E>
constexpr std::string_view word(E value) {
  return EnumWords<E>::words[static_cast<std::size_t>(value)];
}

template <WordEnum E>
json::Words words_of() {
  return json::Words{EnumWords<E>::words, EnumWords<E>::name};
}

// The value whose word equals text exactly, byte for byte; otherwise the
// "unknown variant" failure listing every word in order.
template <WordEnum E>
json::Result<E> variant_id(std::string_view text) {
  const auto& words = EnumWords<E>::words;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (words[k] == text) return static_cast<E>(k);
  }
  return std::unexpected(json::errors::unknown_variant(text, words));
}

template <WordEnum E>
json::WriteResult write_json(json::Writer& writer, E value) {
  return writer.string(word(value));
}

template <WordEnum E>
json::Result<void> read_json(json::Deserializer& d, E& out) {
  auto index = d.read_word(words_of<E>());
  if (!index) return std::unexpected(index.error());
  out = static_cast<E>(*index);
  return {};
}

// Recording, paused and finalizing mean a capture is active.
constexpr bool is_active(SessionStatus status) {
  return status == SessionStatus::Recording || status == SessionStatus::Paused ||
         status == SessionStatus::Finalizing;
}

}  // namespace larkpin::capture_records
