#pragma once
// Whether a recorded clip is a complete MP4 of a kind the upload supports,
// and its codec, duration, frame size and audio, read from the box
// structure alone: top-level box headers and the movie box, nothing of the
// media data.

#include <cstdint>
#include <filesystem>
#include <string>

#include "mp4/mp4_boxes.h"
#include "platform/file_system.h"

namespace larkpin::mp4 {

inline constexpr std::uint64_t kMaxMovieBoxPayloadBytes = 16'777'216;
inline constexpr std::uint64_t kMaxDurationMs = 3'600'000;

enum class VideoCodec : std::uint8_t { H264, Hevc };
std::string_view word_of(VideoCodec codec);  // "h264", "hevc"

enum class AudioPresence : std::uint8_t { None, Present };

struct Mp4Summary {
  VideoCodec codec = VideoCodec::H264;
  std::uint64_t duration_ms = 0;  // 1 to kMaxDurationMs
  std::uint32_t width = 0;        // from 16-bit fields, never 0
  std::uint32_t height = 0;
  AudioPresence audio = AudioPresence::None;  // every sound track then uses "mp4a"
  bool has_audio() const { return audio == AudioPresence::Present; }
  bool operator==(const Mp4Summary&) const = default;
};

// Blocking; the file is closed again before the answer.
Mp4Result<Mp4Summary> inspect_mp4(platform::FileSystem& files, const std::filesystem::path& path);
// The same for a file the caller opened (beneath its folder, say); the
// boxes are read from the file's start, and it stays open.
Mp4Result<Mp4Summary> inspect_mp4(platform::ReadableFile& file);

// The steps after the top-level walk, on a movie box payload held in memory.
Mp4Result<Mp4Summary> summarize_movie_box(Bytes movie_box);

}  // namespace larkpin::mp4
