#include "platform/linux/media/ffmpeg_clip_sink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/files/descriptor.h"
#include "platform/linux/files/posix_file_system.h"

namespace larkpin::platform::linux_media {

namespace {

constexpr AVRational kTime100ns{1, 10'000'000};
// Where every core is busy, each encoder thread gets a share of its core:
// a 1080p recording kept more of its 30 pictures a second with eight than
// with four; each more holds another picture in memory.
constexpr int kEncoderThreads = 8;

// The cores this process may run on (a `taskset` narrows them), not all
// the machine has: more threads than cores only take turns.
int encoder_threads() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  return std::clamp(cores, 1, kEncoderThreads);
}

MediaError av_failure(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return MediaError{text, static_cast<std::uint32_t>(code)};
}

// A failure with an error number reads as the library's own would.
MediaError media_error_of(const IoError& error) {
  if (error.os_code != 0) return av_failure(AVERROR(error.os_code));
  return MediaError{error.message, static_cast<std::uint32_t>(AVERROR(EINVAL))};
}

MediaError described(std::string description, int code) { return MediaError{std::move(description), static_cast<std::uint32_t>(code)}; }

struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

enum class TrackKind { Video, Audio };
enum class SinkState { AddingStreams, Writing, Finished };

struct Track {
  TrackKind kind = TrackKind::Video;
  std::unique_ptr<AVCodecContext, CodecFree> codec;
  std::unique_ptr<AVFrame, FrameFree> frame;
  AVStream* stream = nullptr;
  std::uint32_t channels = 0;
  // Audio: interleaved samples not yet encoded, and the time line position of
  // the first of them, in samples.
  std::vector<std::int16_t> pending;
  std::int64_t pending_start = AV_NOPTS_VALUE;
};

// The H.264 encoder's settings for a clip's video.
void set_h264_options(AVCodecContext* c, const VideoStreamFormat& format) {
  c->width = static_cast<int>(format.width);
  c->height = static_cast<int>(format.height);
  c->pix_fmt = AV_PIX_FMT_NV12;
  c->time_base = kTime100ns;
  c->framerate = AVRational{static_cast<int>(format.frames_per_second), 1};
  c->sample_aspect_ratio = AVRational{1, 1};
  c->bit_rate = format.bits_per_second;
  c->color_range = AVCOL_RANGE_MPEG;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  // Frames carry their real capture times, so reordering buys nothing and
  // would only hold pictures back.
  c->max_b_frames = 0;
  c->gop_size = static_cast<int>(format.frames_per_second) * 2;
  // A screen recorded next to the program's own work: the fast presets
  // keep 30 pictures a second within reach of two cores.
  av_opt_set(c->priv_data, "preset", "veryfast", 0);
  // The encoder works on threads of its own, so the recorder's thread
  // only grabs and converts: on one thread a busy machine left the whole
  // recording a single thread's share. The pictures a thread holds back
  // come out when the clip is finalized, off the recorder's way.
  c->thread_count = encoder_threads();
}

class FfmpegClipSink final : public ClipSink {
 public:
  FfmpegClipSink(AVFormatContext* format, PathBeneath clip) : format_(format), clip_(std::move(clip)) {}
  ~FfmpegClipSink() override {
    if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) avio_closep(&format_->pb);
    tracks_.clear();
    avformat_free_context(format_);
  }

  std::expected<std::uint32_t, MediaError> add_video_stream(const VideoStreamFormat& format) override {
    if (state_ != SinkState::AddingStreams) return std::unexpected(described("streams are added before writing begins", AVERROR(EINVAL)));
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) return std::unexpected(described("the H.264 encoder libx264 is not available", AVERROR_ENCODER_NOT_FOUND));
    Track track;
    track.kind = TrackKind::Video;
    track.codec.reset(avcodec_alloc_context3(encoder));
    if (!track.codec) return std::unexpected(av_failure(AVERROR(ENOMEM)));
    AVCodecContext* c = track.codec.get();
    set_h264_options(c, format);
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(c, encoder, nullptr); r < 0) return std::unexpected(av_failure(r));
    return add_track(std::move(track));
  }

  std::expected<std::uint32_t, MediaError> add_audio_stream(const AudioStreamFormat& format) override {
    if (state_ != SinkState::AddingStreams) return std::unexpected(described("streams are added before writing begins", AVERROR(EINVAL)));
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoder) return std::unexpected(described("the AAC encoder is not available", AVERROR_ENCODER_NOT_FOUND));
    Track track;
    track.kind = TrackKind::Audio;
    track.channels = format.channels;
    track.codec.reset(avcodec_alloc_context3(encoder));
    if (!track.codec) return std::unexpected(av_failure(AVERROR(ENOMEM)));
    AVCodecContext* c = track.codec.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = static_cast<int>(format.samples_per_second);
    av_channel_layout_default(&c->ch_layout, static_cast<int>(format.channels));
    c->bit_rate = format.bits_per_second;
    c->time_base = AVRational{1, c->sample_rate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(c, encoder, nullptr); r < 0) return std::unexpected(av_failure(r));
    return add_track(std::move(track));
  }

  std::expected<void, MediaError> begin() override {
    if (state_ != SinkState::AddingStreams) return std::unexpected(described("writing has already begun", AVERROR(EINVAL)));
    if (!(format_->oformat->flags & AVFMT_NOFILE)) {
      // The clip's folder is open to other programs of the user: FFmpeg's own
      // open would wait on a FIFO put in the clip's place, write through a
      // link and empty a file hard-linked there. It opens the file checked
      // here instead, by its descriptor.
      // The descriptor stays open so that the file written can be told
      // from whatever the name leads to later (written_file).
      auto checked = open_checked_for_writing(clip_);
      if (!checked) return std::unexpected(media_error_of(checked.error()));
      written_ = Descriptor(*checked);
      const std::string by_descriptor = "/proc/self/fd/" + std::to_string(*checked);
      if (int r = avio_open(&format_->pb, by_descriptor.c_str(), AVIO_FLAG_WRITE); r < 0) return std::unexpected(av_failure(r));
    }
    if (int r = avformat_write_header(format_, nullptr); r < 0) return std::unexpected(av_failure(r));
    state_ = SinkState::Writing;
    return {};
  }

  std::expected<void, MediaError> write_sample(std::uint32_t stream, std::span<const std::uint8_t> bytes,
                                               std::int64_t time_100ns, std::int64_t duration_100ns) override {
    if (state_ != SinkState::Writing) return std::unexpected(described("the clip is not being written", AVERROR(EINVAL)));
    if (stream >= tracks_.size()) return std::unexpected(described("no such stream", AVERROR(EINVAL)));
    Track& track = tracks_[stream];
    if (track.kind == TrackKind::Video) return write_picture(track, bytes, time_100ns, duration_100ns);
    return write_sound(track, bytes, time_100ns);
  }

  std::expected<void, MediaError> finalize() override {
    if (state_ != SinkState::Writing) return std::unexpected(described("the clip is not being written", AVERROR(EINVAL)));
    state_ = SinkState::Finished;
    std::expected<void, MediaError> outcome;
    for (Track& track : tracks_) {
      std::expected<void, MediaError> drained;
      if (track.kind == TrackKind::Audio) drained = encode_sound(track, FlushRemainder::Yes);
      if (drained) drained = send_and_drain(track, nullptr);
      if (!drained && outcome) outcome = std::move(drained);
    }
    if (int r = av_write_trailer(format_); r < 0 && outcome) outcome = std::unexpected(av_failure(r));
    if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) {
      if (int r = avio_closep(&format_->pb); r < 0 && outcome) outcome = std::unexpected(av_failure(r));
    }
    return outcome;
  }

  std::expected<FileIdentity, MediaError> written_file() override {
    if (written_.get() < 0) return std::unexpected(described("the clip is not being written", AVERROR(EINVAL)));
    auto identity = identity_of_descriptor(written_.get());
    if (!identity) return std::unexpected(media_error_of(identity.error()));
    return *identity;
  }

 private:
  enum class FlushRemainder { No, Yes };

  std::expected<std::uint32_t, MediaError> add_track(Track track) {
    track.stream = avformat_new_stream(format_, nullptr);
    if (!track.stream) return std::unexpected(av_failure(AVERROR(ENOMEM)));
    track.stream->time_base = track.codec->time_base;
    if (track.kind == TrackKind::Video) track.stream->avg_frame_rate = track.codec->framerate;
    if (int r = avcodec_parameters_from_context(track.stream->codecpar, track.codec.get()); r < 0) {
      return std::unexpected(av_failure(r));
    }
    track.frame.reset(av_frame_alloc());
    if (!track.frame) return std::unexpected(av_failure(AVERROR(ENOMEM)));
    tracks_.push_back(std::move(track));
    return static_cast<std::uint32_t>(tracks_.size() - 1);
  }

  std::expected<void, MediaError> writable_frame(Track& track) {
    AVFrame* f = track.frame.get();
    if (!f->buf[0]) {
      if (int r = av_frame_get_buffer(f, 0); r < 0) return std::unexpected(av_failure(r));
    }
    if (int r = av_frame_make_writable(f); r < 0) return std::unexpected(av_failure(r));
    return {};
  }

  std::expected<void, MediaError> write_picture(Track& track, std::span<const std::uint8_t> nv12, std::int64_t time_100ns,
                                                std::int64_t duration_100ns) {
    AVCodecContext* c = track.codec.get();
    const std::size_t width = static_cast<std::size_t>(c->width);
    const std::size_t height = static_cast<std::size_t>(c->height);
    if (nv12.size() < width * height * 3 / 2) return std::unexpected(described("the picture is smaller than the stream", AVERROR(EINVAL)));
    AVFrame* f = track.frame.get();
    f->format = c->pix_fmt;
    f->width = c->width;
    f->height = c->height;
    if (auto r = writable_frame(track); !r) return r;
    for (std::size_t y = 0; y < height; ++y) std::memcpy(f->data[0] + y * f->linesize[0], nv12.data() + y * width, width);
    const std::uint8_t* uv = nv12.data() + width * height;
    for (std::size_t y = 0; y < height / 2; ++y) std::memcpy(f->data[1] + y * f->linesize[1], uv + y * width, width);
    f->pts = time_100ns;
    last_picture_duration_ = duration_100ns;
    return send_and_drain(track, f);
  }

  std::expected<void, MediaError> write_sound(Track& track, std::span<const std::uint8_t> pcm, std::int64_t time_100ns) {
    if (track.pending_start == AV_NOPTS_VALUE) {
      track.pending_start = av_rescale_q(time_100ns, kTime100ns, track.codec->time_base);
    }
    const std::size_t samples = pcm.size() / sizeof(std::int16_t);
    const std::size_t at = track.pending.size();
    track.pending.resize(at + samples);
    std::memcpy(track.pending.data() + at, pcm.data(), samples * sizeof(std::int16_t));
    return encode_sound(track, FlushRemainder::No);
  }

  std::expected<void, MediaError> encode_sound(Track& track, FlushRemainder remainder) {
    AVCodecContext* c = track.codec.get();
    const std::size_t frame_size = c->frame_size > 0 ? static_cast<std::size_t>(c->frame_size) : 1024;
    const std::size_t channels = track.channels;
    std::size_t offset = 0;
    std::expected<void, MediaError> outcome;
    while (outcome) {
      const std::size_t left = (track.pending.size() - offset) / channels;
      if (left == 0 || (left < frame_size && remainder == FlushRemainder::No)) break;
      const std::size_t n = std::min(left, frame_size);
      AVFrame* f = track.frame.get();
      // The encoder takes a short last frame; every other one is full.
      if (f->nb_samples != static_cast<int>(n)) {
        av_frame_unref(f);
        f->nb_samples = static_cast<int>(n);
      }
      f->format = c->sample_fmt;
      f->sample_rate = c->sample_rate;
      if (int r = av_channel_layout_copy(&f->ch_layout, &c->ch_layout); r < 0) return std::unexpected(av_failure(r));
      if (outcome = writable_frame(track); !outcome) break;
      const std::int16_t* in = track.pending.data() + offset;
      for (std::size_t ch = 0; ch < channels; ++ch) {
        float* out = reinterpret_cast<float*>(f->data[ch]);
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i * channels + ch]) / 32768.0f;
      }
      f->pts = track.pending_start;
      track.pending_start += static_cast<std::int64_t>(n);
      offset += n * channels;
      outcome = send_and_drain(track, f);
    }
    track.pending.erase(track.pending.begin(), track.pending.begin() + static_cast<std::ptrdiff_t>(offset));
    return outcome;
  }

  std::expected<void, MediaError> send_and_drain(Track& track, AVFrame* frame) {
    AVCodecContext* c = track.codec.get();
    if (int r = avcodec_send_frame(c, frame); r < 0 && !(frame == nullptr && r == AVERROR_EOF)) {
      return std::unexpected(av_failure(r));
    }
    for (;;) {
      int r = avcodec_receive_packet(c, packet_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
      if (r < 0) return std::unexpected(av_failure(r));
      AVPacket* p = packet_.get();
      if (track.kind == TrackKind::Video && p->duration == 0) p->duration = last_picture_duration_;
      av_packet_rescale_ts(p, c->time_base, track.stream->time_base);
      p->stream_index = track.stream->index;
      r = av_interleaved_write_frame(format_, p);
      av_packet_unref(p);
      if (r < 0) return std::unexpected(av_failure(r));
    }
  }

  AVFormatContext* format_;
  PathBeneath clip_;
  Descriptor written_;
  std::vector<Track> tracks_;
  std::unique_ptr<AVPacket, PacketFree> packet_{av_packet_alloc()};
  std::int64_t last_picture_duration_ = 0;
  SinkState state_ = SinkState::AddingStreams;
};

// The encoder's first opening in a process, and its first picture, take
// many times as long as later ones (its tables, its first large buffers),
// which the first clip would lose pictures to at its start: they are paid
// for here, as the module loads, off any clip's way.
void warm_h264_encoder() {
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  if (!encoder) return;
  std::unique_ptr<AVCodecContext, CodecFree> codec(avcodec_alloc_context3(encoder));
  if (!codec) return;
  VideoStreamFormat format;
  format.width = 1920;
  format.height = 1080;
  format.frames_per_second = 30;
  format.bits_per_second = 6'000'000;
  set_h264_options(codec.get(), format);
  if (avcodec_open2(codec.get(), encoder, nullptr) < 0) return;
  std::unique_ptr<AVFrame, FrameFree> picture(av_frame_alloc());
  if (!picture) return;
  picture->format = AV_PIX_FMT_NV12;
  picture->width = codec->width;
  picture->height = codec->height;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return;
  std::memset(picture->data[0], 16, static_cast<std::size_t>(picture->linesize[0]) * codec->height);
  std::memset(picture->data[1], 128, static_cast<std::size_t>(picture->linesize[1]) * codec->height / 2);
  picture->pts = 0;
  (void)avcodec_send_frame(codec.get(), picture.get());
}

}  // namespace

FfmpegClipSinkFactory::FfmpegClipSinkFactory() {
  // The encoders report their settings on every open; only errors belong
  // on the program's standard error.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    av_log_set_level(AV_LOG_ERROR);
    warm_h264_encoder();
  });
}

std::expected<std::unique_ptr<ClipSink>, MediaError> FfmpegClipSinkFactory::create(const PathBeneath& clip) {
  AVFormatContext* format = nullptr;
  const std::filesystem::path whole = clip.whole();
  if (int r = avformat_alloc_output_context2(&format, nullptr, nullptr, whole.c_str()); r < 0 || !format) {
    return std::unexpected(av_failure(r < 0 ? r : AVERROR_MUXER_NOT_FOUND));
  }
  return std::make_unique<FfmpegClipSink>(format, clip);
}

}  // namespace larkpin::platform::linux_media
