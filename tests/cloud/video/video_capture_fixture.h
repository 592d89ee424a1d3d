/*
 * Builds a capture folder on disk for the video tests, from a model held in memory. A test starts
 * with make_video_capture, adds clips or clicks, may alter the manifest freely, and then calls
 * write so that the code under test sees the result. Clip files are the exception: add_clip writes
 * them at once, while the manifest and clip index reach the disk only through the write methods.
 * Any later change to the model needs another write.
 */
#pragma once
// A finished video capture folder: its manifest written by the capture
// records' own writer, clips.json, and clip files built as MP4 boxes of a
// chosen frame size, audio and length.

#include <filesystem>
#include <string>
#include <vector>

#include "../cloud_harness.h"
#include "capture_records/clips.h"
#include "capture_records/manifest.h"
#include "mp4/box_writer.h"

namespace larkpin::cloud::testing {

struct ClipShape {
  std::uint16_t width = 1280;
  std::uint16_t height = 720;
  bool audio = false;
  std::uint32_t duration_ms = 2000;
  std::size_t size_bytes = 0;  // 0: as small as it comes
};

// An MP4 the inspector accepts, padded with media data to size_bytes.
inline std::string clip_bytes(const ClipShape& shape) {
  namespace m = mp4::testing;
  std::vector<std::string> tracks{m::video_track("avc1", shape.width, shape.height, 1000, shape.duration_ms)};
  if (shape.audio) tracks.push_back(m::sound_track());
  const std::string head = m::file_type();
  const std::string movie = m::box("moov", m::box("mvhd", std::string(100, '\0')) + m::boxes(tracks));
  // Sixteen bytes is the least media data, used when size_bytes is 0 or too small to fit the
  // boxes. Otherwise the media fills what is left after the two other boxes and the 8-byte mdat
  // header, so the file comes out at exactly size_bytes.
  std::size_t media = 16;
  if (shape.size_bytes > head.size() + movie.size() + 8 + media) media = shape.size_bytes - head.size() - movie.size() - 8;
  std::string out = head;
  // The box size counts its own header, 4 bytes of length and 4 of name: 16 bytes of media give a
  // size of 24.
  out += m::be(8 + media, 4) + "mdat";
  out.append(media, '\0');
  // Stamps the start of each 4096-byte block with its number, so blocks of a large clip differ:
  // offset 8192 holds 2. The number wraps after 256 blocks.
  for (std::size_t k = 0; k < media; k += 4096) out[head.size() + 8 + k] = static_cast<char>(k / 4096);
  out += movie;
  return out;
}

struct VideoCapture {
  std::filesystem::path folder;
  capture_records::NativeCaptureManifestV1 manifest;
  capture_records::ClipIndex clips;

  void write_manifest() const { write_file(folder / "manifest-v1.json", capture_records::manifest_file_text(manifest)); }
  void write_clip_index() const { write_file(folder / "clips.json", capture_records::clip_index_file_text(clips)); }
  void write() const {
    write_manifest();
    write_clip_index();
  }
  // Adds the entry and writes its file.
  void add_clip(const std::string& file_name, std::uint64_t start_ms, std::uint64_t end_ms,
                const ClipShape& shape = {}) {
    add_entry(file_name, start_ms, end_ms);
    write_file(folder / "clips" / file_name, clip_bytes(shape));
  }
  // Lists a clip without creating its file, which lets a test leave it absent, place a link or
  // broken file there, or reuse an earlier name.
  void add_entry(const std::string& file_name, std::uint64_t start_ms, std::uint64_t end_ms) {
    capture_records::RecordedClip clip;
    clip.file_name = file_name;
    // Taken before the push, so the index is the entry's position counted from 0.
    clip.index = static_cast<std::uint32_t>(clips.size());
    clip.start_ms = start_ms;
    clip.end_ms = end_ms;
    clips.push_back(clip);
  }
  void add_click(std::uint64_t at_ms, double nx, double ny, std::string label) {
    capture_records::NativeStep step;
    step.id = "step-" + std::to_string(manifest.steps.size());
    step.index = static_cast<std::uint32_t>(manifest.steps.size());
    step.before_asset_id = "asset-a";
    step.after_asset_id = "asset-b";
    step.trigger.occurred_at_ms = at_ms;
    step.trigger.normalized_x = nx;
    step.trigger.normalized_y = ny;
    step.trigger.label = std::move(label);
    manifest.steps.push_back(step);
  }
  std::filesystem::path clip_path(const std::string& name) const { return folder / "clips" / name; }
};

inline VideoCapture make_video_capture(const std::filesystem::path& folder) {
  VideoCapture c;
  c.folder = folder;
  c.manifest.session_id = "6f1c2d3e-4a5b-4c6d-8e7f-001122334455";
  c.manifest.project_id = "project-6f1c2d3e";
  c.manifest.title = "영상 녹화";
  c.manifest.created_at = "2026-01-02T03:04:05.000Z";
  c.manifest.source = capture_records::NativeSource::desktop(capture_records::Platform::Windows,
                                                             capture_records::TargetKind::Window);
  // Matches the default ClipShape size, so clips added without a shape agree with the canvas.
  c.manifest.canvas = {1280, 720, 30};
  std::filesystem::create_directories(folder / "clips");
  return c;
}

}  // namespace larkpin::cloud::testing
