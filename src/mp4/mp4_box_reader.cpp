/*
 * Walks the top-level boxes of an MP4 by seeking from header to header, keeps the payload of moov
 * in memory and derives a summary from it. The walk must have seen a non-empty mdat and a moov
 * before summarize_movie_box runs; that function checks the sound tracks, then takes timing, codec
 * and frame size from the first video track. Below the top level the code works on Bytes views
 * into the one loaded buffer, which has to outlive them. The first failure ends the inspection and
 * travels up as text in std::expected.
 */
#include "mp4/mp4_box_reader.h"

#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace larkpin::mp4 {

namespace {

constexpr const char* kFileMissing = "영상 파일 없음";
constexpr const char* kSizeUnreadable = "영상 파일 크기 확인 실패";
constexpr const char* kSeekFailed = "영상 읽기 실패";
constexpr const char* kTruncatedHeader = "잘린 MP4 헤더";
constexpr const char* kIncomplete = "저장이 완료되지 않은 MP4";
constexpr const char* kMovieBoxTooLarge = "MP4 메타데이터 크기 제한 초과";
constexpr const char* kNoFrames = "영상 프레임 없음";
constexpr const char* kNoMovieBox = "MP4 저장 미완료 (moov 없음)";
constexpr const char* kNoAudioCodec = "오디오 코덱 없음";
constexpr const char* kUnsupportedAudio = "지원되지 않는 녹화 오디오 코덱";
constexpr const char* kNoVideoTrack = "MP4 영상 트랙 없음";
constexpr const char* kUnsupportedTiming = "지원되지 않는 MP4 시간 형식";
constexpr const char* kNoDuration = "영상 길이 없음";
constexpr const char* kNoVideoCodec = "영상 코덱 없음";
constexpr const char* kUnsupportedVideo = "지원되지 않는 영상 코덱";
constexpr const char* kNoFrameSize = "영상 크기 없음";
constexpr const char* kDurationOverflow = "영상 길이 초과";
constexpr const char* kBadSizeOrDuration = "영상 크기 또는 길이가 올바르지 않습니다";

// A handler payload: version and flags, pre_defined, then the handler type.
constexpr std::size_t kHandlerTypeOffset = 8;
// A sample description: version and flags, then the entry count.
constexpr std::size_t kSampleDescriptionHeaderBytes = 8;
// Reaches to the end of the height field: width takes bytes 24 and 25, height bytes 26 and 27.
constexpr std::size_t kVisualEntryMinBytes = 28;

// Builds just the error side, which converts to an Mp4Result of whatever value type the calling
// function returns.
std::unexpected<std::string> fail(const char* text) { return std::unexpected(std::string(text)); }

// A payload shorter than 12 bytes counts as no match, not as an error, so both track loops pass
// over such a track.
bool has_handler(Bytes handler, BoxType type) {
  if (handler.size() < kHandlerTypeOffset + 4) return false;
  for (std::size_t k = 0; k < 4; ++k) {
    if (handler[kHandlerTypeOffset + k] != static_cast<std::uint8_t>(type[k])) return false;
  }
  return true;
}

// Reads exactly buffer.size() bytes; false at the end of the file or on a failure.
bool read_exactly(platform::ReadableFile& file, std::span<char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    auto n = file.read(buffer.subspan(done));
    if (!n) {
      // An interrupted read delivered nothing, so it is repeated with done unchanged.
      if (n.error().os_code == EINTR) continue;
      return false;
    }
    // Zero bytes means the file ended early; without this exit the loop would never finish.
    if (*n == 0) return false;
    done += *n;
  }
  return true;
}

std::uint64_t big_endian(std::span<const char> bytes) {
  std::uint64_t value = 0;
  // The cast matters where char is signed: a byte such as 0x80 would otherwise be sign-extended
  // and overwrite the higher bytes with ones. Bytes 00 00 01 20 give 288.
  for (char c : bytes) value = (value << 8) | static_cast<std::uint8_t>(c);
  return value;
}

// A view without a copy, valid while the vector lives and is not resized.
Bytes as_bytes(const std::vector<char>& data) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

// The sample entries of a sample description payload.
Mp4Result<std::vector<Mp4Box>> sample_entries(Bytes description) {
  // subspan needs at least 8 bytes here, so both callers check the size first. Exactly 8 bytes
  // give an empty list, which they also handle.
  return read_mp4_boxes(description.subspan(kSampleDescriptionHeaderBytes));
}

// mdia/minf/stbl/stsd of a track.
Mp4Result<Bytes> sample_description(Bytes media) {
  auto info = find_mp4_box(media, box_type("minf"));
  if (!info) return info;
  auto table = find_mp4_box(*info, box_type("stbl"));
  if (!table) return table;
  return find_mp4_box(*table, box_type("stsd"));
}

// Both members are views into the movie box payload and own nothing.
struct Track {
  Bytes media;
  Bytes handler;
};

// A trak without mdia or hdlr is an error for the whole movie, even if it would turn out to be
// neither sound nor video.
Mp4Result<Track> track_of(Bytes trak) {
  auto media = find_mp4_box(trak, box_type("mdia"));
  if (!media) return std::unexpected(std::move(media.error()));
  auto handler = find_mp4_box(*media, box_type("hdlr"));
  if (!handler) return std::unexpected(std::move(handler.error()));
  return Track{*media, *handler};
}

// Goes through every trak, because one unsupported sound track is enough to reject the clip. A
// movie without sound tracks is valid and gives None.
Mp4Result<AudioPresence> check_sound_tracks(Bytes movie_box) {
  auto boxes = read_mp4_boxes(movie_box);
  if (!boxes) return std::unexpected(std::move(boxes.error()));
  AudioPresence audio = AudioPresence::None;
  for (const Mp4Box& box : *boxes) {
    if (box.box_type != box_type("trak")) continue;
    auto track = track_of(box.payload);
    if (!track) return std::unexpected(std::move(track.error()));
    if (!has_handler(track->handler, box_type("soun"))) continue;
    auto description = sample_description(track->media);
    if (!description) return std::unexpected(std::move(description.error()));
    if (description->size() < kSampleDescriptionHeaderBytes) return fail(kNoAudioCodec);
    auto entries = sample_entries(*description);
    if (!entries) return std::unexpected(std::move(entries.error()));
    // Only the first sample entry decides; later entries of the same track are not compared.
    if (entries->empty() || entries->front().box_type != box_type("mp4a")) return fail(kUnsupportedAudio);
    audio = AudioPresence::Present;
  }
  return audio;
}

Mp4Result<Bytes> first_video_media(Bytes movie_box) {
  auto boxes = read_mp4_boxes(movie_box);
  if (!boxes) return std::unexpected(std::move(boxes.error()));
  for (const Mp4Box& box : *boxes) {
    if (box.box_type != box_type("trak")) continue;
    auto track = track_of(box.payload);
    if (!track) return std::unexpected(std::move(track.error()));
    if (has_handler(track->handler, box_type("vide"))) return track->media;
  }
  return fail(kNoVideoTrack);
}

// The duration counts units of which timescale make one second: 90000 at a timescale of 30000 is 3
// seconds.
struct MediaTiming {
  std::uint32_t timescale = 0;
  std::uint64_t duration = 0;
};

Mp4Result<MediaTiming> timing_of(Bytes media) {
  auto header = find_mp4_box(media, box_type("mdhd"));
  if (!header) return std::unexpected(std::move(header.error()));
  if (header->empty()) return fail(kUnsupportedTiming);
  MediaTiming timing;
  const std::uint8_t version = header->front();
  // Version 0 stores two 32-bit times after the 4 bytes of version and flags, so the timescale
  // sits at 4 + 4 + 4 = 12. Version 1 widens both times to 64 bits, which moves it to 4 + 8 + 8 =
  // 20 and makes the duration 64-bit too.
  if (version == 0) {
    auto timescale = read_be32(*header, 12);
    if (!timescale) return std::unexpected(std::move(timescale.error()));
    auto duration = read_be32(*header, 16);
    if (!duration) return std::unexpected(std::move(duration.error()));
    timing = {*timescale, *duration};
  } else if (version == 1) {
    auto timescale = read_be32(*header, 20);
    if (!timescale) return std::unexpected(std::move(timescale.error()));
    auto duration = read_be64(*header, 24);
    if (!duration) return std::unexpected(std::move(duration.error()));
    timing = {*timescale, *duration};
  } else {
    return fail(kUnsupportedTiming);
  }
  // Rejecting a zero timescale here keeps the division in summarize_movie_box defined.
  if (timing.timescale == 0 || timing.duration == 0) return fail(kNoDuration);
  return timing;
}

}  // namespace

std::string_view word_of(VideoCodec codec) { return codec == VideoCodec::Hevc ? "hevc" : "h264"; }

Mp4Result<Mp4Summary> summarize_movie_box(Bytes movie_box) {
  Mp4Summary summary;
  // Sound is checked before video, so a clip with faults in both reports the audio one.
  auto audio = check_sound_tracks(movie_box);
  if (!audio) return std::unexpected(std::move(audio.error()));
  summary.audio = *audio;

  auto media = first_video_media(movie_box);
  if (!media) return std::unexpected(std::move(media.error()));
  auto timing = timing_of(*media);
  if (!timing) return std::unexpected(std::move(timing.error()));

  auto description = sample_description(*media);
  if (!description) return std::unexpected(std::move(description.error()));
  if (description->size() < kSampleDescriptionHeaderBytes) return fail(kNoVideoCodec);
  auto entries = sample_entries(*description);
  if (!entries) return std::unexpected(std::move(entries.error()));
  if (entries->empty()) return fail(kNoVideoCodec);
  const Mp4Box& entry = entries->front();
  if (entry.box_type == box_type("avc1") || entry.box_type == box_type("avc3")) {
    summary.codec = VideoCodec::H264;
  } else if (entry.box_type == box_type("hvc1") || entry.box_type == box_type("hev1")) {
    summary.codec = VideoCodec::Hevc;
  } else {
    return fail(kUnsupportedVideo);
  }
  // This check covers both reads below, so their results can be dereferenced without a test.
  if (entry.payload.size() < kVisualEntryMinBytes) return fail(kNoFrameSize);
  summary.width = *read_be16(entry.payload, 24);
  summary.height = *read_be16(entry.payload, 26);

  // Guards the multiplication by 1000 against wrapping around 64 bits, which could turn a huge
  // duration into a plausible one.
  if (timing->duration > std::numeric_limits<std::uint64_t>::max() / 1000) return fail(kDurationOverflow);
  // Multiplying first keeps the milliseconds, and the division rounds down: 45045 units at 30000
  // per second give 45045000 / 30000 = 1501. A clip shorter than 1 ms becomes 0 and is rejected
  // below.
  summary.duration_ms = timing->duration * 1000 / timing->timescale;
  if (summary.duration_ms < 1 || summary.duration_ms > kMaxDurationMs || summary.width == 0 || summary.height == 0) {
    return fail(kBadSizeOrDuration);
  }
  return summary;
}

Mp4Result<Mp4Summary> inspect_mp4(platform::FileSystem& files, const std::filesystem::path& path) {
  auto opened = files.open_for_reading(path, platform::LinkPolicy::Follow);
  // Every failure to open gets this text, whatever its cause.
  if (!opened) return fail(kFileMissing);
  return inspect_mp4(**opened);
}

Mp4Result<Mp4Summary> inspect_mp4(platform::ReadableFile& file) {
  auto file_size = file.size_bytes();
  if (!file_size) return fail(kSizeUnreadable);

  bool holds_media = false;
  std::optional<std::vector<char>> movie_box;
  std::uint64_t offset = 0;
  while (offset < *file_size) {
    // The previous round may have read 8 or 16 header bytes or a whole moov payload, so the
    // position is set anew for each box.
    if (!file.seek_to(offset)) return fail(kSeekFailed);
    std::array<char, 8> head{};
    if (!read_exactly(file, head)) return fail(kTruncatedHeader);
    const std::uint64_t left = *file_size - offset;
    std::uint64_t size = big_endian(std::span<const char>(head).first(4));
    std::uint64_t header = 8;
    // Size 0 means the box runs to the end of the file, so it is the last one. Size 1 means that
    // the real size follows the type as a 64-bit field, making the header 16 bytes long.
    if (size == 0) {
      size = left;
    } else if (size == 1) {
      std::array<char, 8> wide{};
      if (!read_exactly(file, wide)) return fail(kTruncatedHeader);
      size = big_endian(wide);
      header = 16;
    }
    // Comparing with what is left keeps offset + size within the file and free of overflow, and
    // the lower bound makes each round advance by at least 8 bytes. With 100 bytes left, a stated
    // size of 120 fails here.
    if (size > left || size < header) return fail(kIncomplete);
    const std::string_view type(head.data() + 4, 4);
    if (type == "mdat" && size > header) holds_media = true;
    if (type == "moov") {
      const std::uint64_t payload = size - header;
      // The limit is checked before the allocation, so a large stated size cannot claim the
      // memory. The file position is already just behind the header, where the payload begins.
      if (payload > kMaxMovieBoxPayloadBytes) return fail(kMovieBoxTooLarge);
      std::vector<char> bytes(static_cast<std::size_t>(payload));
      if (!read_exactly(file, bytes)) return fail(texts::kTruncatedMetadata);
      // If there are several moov boxes, the last one replaces those before it.
      movie_box = std::move(bytes);
    }
    offset += size;
  }
  if (!holds_media) return fail(kNoFrames);
  if (!movie_box) return fail(kNoMovieBox);
  // The view points into movie_box, which lives until the return; the summary itself holds plain
  // values.
  return summarize_movie_box(as_bytes(*movie_box));
}

}  // namespace larkpin::mp4
