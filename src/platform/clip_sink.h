#pragma once
// An MP4 file being written: an H.264 track encoded from NV12 pictures and an
// AAC track encoded from PCM, each fed with timed samples. Times and durations
// are in units of 100 ns from the start of the clip. The order of use is
// fixed: add the streams, begin, write samples, finalize once; the file only
// becomes readable with a successful finalize. Used from one thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/file_system.h"
#include "platform/media_error.h"

namespace larkpin::platform {

enum class YuvMatrix { Bt709 };

struct VideoStreamFormat {
  std::uint32_t width = 0;   // even
  std::uint32_t height = 0;  // even
  std::uint32_t frames_per_second = 30;
  std::uint32_t bits_per_second = 0;
  YuvMatrix matrix = YuvMatrix::Bt709;
};

// The PCM handed in: interleaved signed 16-bit samples.
struct AudioStreamFormat {
  std::uint32_t samples_per_second = 48'000;
  std::uint32_t channels = 2;
  std::uint32_t bits_per_second = 0;  // of the AAC track
};

class ClipSink {
 public:
  // Destroying a sink that was not finalized abandons the file as it is.
  virtual ~ClipSink() = default;
  // Each gives the stream's index for write_sample.
  virtual std::expected<std::uint32_t, MediaError> add_video_stream(const VideoStreamFormat& format) = 0;
  virtual std::expected<std::uint32_t, MediaError> add_audio_stream(const AudioStreamFormat& format) = 0;
  virtual std::expected<void, MediaError> begin() = 0;
  // A video sample is one NV12 picture of the stream's size; an audio sample
  // any whole number of sample frames.
  virtual std::expected<void, MediaError> write_sample(std::uint32_t stream, std::span<const std::uint8_t> bytes,
                                                       std::int64_t time_100ns, std::int64_t duration_100ns) = 0;
  // Drains the encoders and completes the file.
  virtual std::expected<void, MediaError> finalize() = 0;
  // The file begin() opened, which the sink writes until it goes, whatever
  // the clip's name leads to meanwhile.
  virtual std::expected<FileIdentity, MediaError> written_file() = 0;
};

class ClipSinkFactory {
 public:
  virtual ~ClipSinkFactory() = default;
  // The container follows from the file's extension; the file itself may be
  // written only from begin() on, and only beneath its folder, reached
  // without following a link in any name (FileSystem::open_for_writing_beneath).
  virtual std::expected<std::unique_ptr<ClipSink>, MediaError> create(const PathBeneath& clip) = 0;
};

}  // namespace larkpin::platform
