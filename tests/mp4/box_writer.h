#pragma once
// Builds ISO base media boxes as bytes, so that the boundary cases of the
// MP4 reader (64-bit sizes, size 0, truncations, limits) are files of a few
// bytes written by the test itself.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace larkpin::mp4::testing {

inline std::string be(std::uint64_t value, int width_bytes) {
  std::string out;
  for (int k = width_bytes - 1; k >= 0; --k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
  return out;
}

inline std::string box(std::string_view type, std::string_view payload) {
  return be(8 + payload.size(), 4) + std::string(type) + std::string(payload);
}
// A box whose size is carried in the 64-bit field.
inline std::string wide_box(std::string_view type, std::string_view payload) {
  return be(1, 4) + std::string(type) + be(16 + payload.size(), 8) + std::string(payload);
}
inline std::string boxes(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

inline std::string handler(std::string_view handler_type) {
  return box("hdlr", be(0, 4) + be(0, 4) + std::string(handler_type) + std::string(12, '\0') + "name" + '\0');
}
inline std::string media_header_v0(std::uint32_t timescale, std::uint32_t duration) {
  return box("mdhd", be(0, 4) + be(0, 4) + be(0, 4) + be(timescale, 4) + be(duration, 4) + be(0, 4));
}
inline std::string media_header_v1(std::uint32_t timescale, std::uint64_t duration) {
  return box("mdhd", be(1, 1) + be(0, 3) + be(0, 8) + be(0, 8) + be(timescale, 4) + be(duration, 8) + be(0, 4));
}
// A visual sample entry: six reserved bytes, the data reference index, 16
// bytes of pre-defined and reserved fields, then width and height.
inline std::string visual_entry(std::string_view type, std::uint16_t width, std::uint16_t height) {
  return box(type, std::string(6, '\0') + be(1, 2) + std::string(16, '\0') + be(width, 2) + be(height, 2) +
                       std::string(50, '\0'));
}
inline std::string sound_entry(std::string_view type) {
  return box(type, std::string(6, '\0') + be(1, 2) + std::string(20, '\0'));
}
inline std::string sample_description(const std::vector<std::string>& entries) {
  return box("stsd", be(0, 4) + be(entries.size(), 4) + boxes(entries));
}
inline std::string track_with(std::string_view handler_box, std::string_view media_header,
                              std::string_view description) {
  return box("trak", box("tkhd", std::string(84, '\0')) +
                         box("mdia", std::string(media_header) + std::string(handler_box) +
                                         box("minf", box("stbl", std::string(description)))));
}
inline std::string video_track(std::string_view entry_type = "avc1", std::uint16_t width = 1920,
                               std::uint16_t height = 1080, std::uint32_t timescale = 1000,
                               std::uint32_t duration = 2500) {
  return track_with(handler("vide"), media_header_v0(timescale, duration),
                    sample_description({visual_entry(entry_type, width, height)}));
}
inline std::string sound_track(std::string_view entry_type = "mp4a") {
  return track_with(handler("soun"), media_header_v0(48000, 120000), sample_description({sound_entry(entry_type)}));
}

inline std::string file_type() { return box("ftyp", "isom" + be(512, 4) + "isomiso2mp41"); }
inline std::string media_data(std::size_t bytes = 16) { return box("mdat", std::string(bytes, '\x55')); }
// ftyp, mdat, moov holding the tracks: the layout the recorder writes.
inline std::string movie_file(const std::vector<std::string>& tracks) {
  return file_type() + media_data() + box("moov", box("mvhd", std::string(100, '\0')) + boxes(tracks));
}

}  // namespace larkpin::mp4::testing
