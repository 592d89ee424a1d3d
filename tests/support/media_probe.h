#pragma once
// Reading MP4 files the way a user's player would, with Debian's ffprobe and
// ffmpeg: the streams and format as JSON, one decoded picture as RGB, and the
// sound as PCM.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"

namespace larkpin::test_support {

// ffprobe's -show_streams -show_format -count_frames, parsed.
std::optional<json::Value> probe_media(const std::filesystem::path& file, std::string* error = nullptr);

struct RgbPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgb[(std::size_t{y} * width + x) * 3]; }
};
// The picture with the given number (from 0), decoded to RGB.
std::optional<RgbPicture> decode_picture(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t number = 0);

// The first sound track as 48 kHz interleaved stereo 16-bit samples.
std::optional<std::vector<std::int16_t>> decode_sound(const std::filesystem::path& file);

// The stream of the given codec type ("video", "audio") in a probe result.
const json::Value* media_stream(const json::Value& probe, const std::string& type);
// A numeric text field ("duration") as a number.
double number_field(const json::Value& object, const std::string& key);
// A rate text ("30/1", "10000000/333333") as a number; -1 when missing.
double rate_field(const json::Value& object, const std::string& key);

}  // namespace larkpin::test_support
