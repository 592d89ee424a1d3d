/*
 * Runs ffprobe and ffmpeg as child processes that write into a scratch file, then turns that file
 * into JSON, RGB pixels or PCM samples. The three readers share one path: pick a scratch name, run
 * the tool, read and delete its output, and only then judge the exit status, so the partial file
 * of a failed run is deleted too. The lookups at the end work on the parsed probe: one picks a
 * stream object, the others read numbers out of such an object.
 */
#include "support/media_probe.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "json/json.h"
#include "support/child_process.h"

namespace larkpin::test_support {

namespace {

// The process id and a random number keep test programs that run side by side off each other's
// files. Only the name is made here; the tool creates the file.
std::filesystem::path scratch_file(const std::string& suffix) {
  std::random_device rd;
  return std::filesystem::temp_directory_path() /
         ("larkpin-media-" + std::to_string(::getpid()) + "-" + std::to_string(rd()) + suffix);
}

// nullopt means the file could not be opened, as when the tool ended before creating it; an empty
// file gives an empty string instead.
std::optional<std::string> read_and_remove(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  in.close();
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return s.str();
}

}  // namespace

std::optional<json::Value> probe_media(const std::filesystem::path& file, std::string* error) {
  const auto out = scratch_file(".json");
  // The shell is needed for the redirection. The paths go in as $0 and $1, not pasted into the
  // script, so spaces or quotes in them need no escaping.
  const int status = run_program({"sh", "-c",
                                  "ffprobe -v error -count_frames -show_streams -show_format -of json \"$0\" > \"$1\"",
                                  file.string(), out.string()});
  auto text = read_and_remove(out);
  if (status != 0 || !text) {
    if (error) *error = "ffprobe failed with status " + std::to_string(status);
    return std::nullopt;
  }
  auto value = json::parse_value(*text);
  if (!value) {
    if (error) *error = "ffprobe gave no JSON: " + *text;
    return std::nullopt;
  }
  return std::move(*value);
}

std::optional<RgbPicture> decode_picture(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t number) {
  const auto out = scratch_file(".rgb");
  // The backslash keeps the comma inside eq(); a bare one would end the filter in ffmpeg's filter
  // syntax.
  const int status = run_program({"ffmpeg", "-v", "error", "-y", "-i", file.string(), "-vf",
                                  "select=eq(n\\," + std::to_string(number) + ")", "-frames:v", "1", "-f", "rawvideo",
                                  "-pix_fmt", "rgb24", out.string()});
  auto bytes = read_and_remove(out);
  // rgb24 has 3 bytes a pixel and no row padding, so a 4 x 2 picture must give exactly 24 bytes. A
  // picture of another size, or a number past the last one, ends here.
  if (status != 0 || !bytes || bytes->size() != std::size_t{width} * height * 3) return std::nullopt;
  RgbPicture picture{width, height, std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
  return picture;
}

std::optional<std::vector<std::int16_t>> decode_sound(const std::filesystem::path& file) {
  const auto out = scratch_file(".pcm");
  const int status = run_program({"ffmpeg", "-v", "error", "-y", "-i", file.string(), "-map", "0:a:0", "-f", "s16le",
                                  "-ac", "2", "-ar", "48000", out.string()});
  auto bytes = read_and_remove(out);
  if (status != 0 || !bytes) return std::nullopt;
  // The division drops an odd last byte, so the copy never reads past the text.
  std::vector<std::int16_t> samples(bytes->size() / 2);
  std::memcpy(samples.data(), bytes->data(), samples.size() * 2);
  return samples;
}

// The first match wins. The result points into probe, so it is good only as long as probe lives
// unchanged.
const json::Value* media_stream(const json::Value& probe, const std::string& type) {
  const json::Value* streams = probe.find("streams");
  if (!streams || !streams->is_array()) return nullptr;
  for (const json::Value& s : streams->as_array()) {
    const json::Value* kind = s.find("codec_type");
    if (kind && kind->is_string() && kind->as_string() == type) return &s;
  }
  return nullptr;
}

// ffprobe writes some numbers as text ("2.000000") and others bare, so both are taken. A missing
// key gives -1; text that does not start with a number makes std::stod throw.
double number_field(const json::Value& object, const std::string& key) {
  const json::Value* v = object.find(key);
  if (!v) return -1;
  if (v->is_string()) return std::stod(v->as_string());
  return v->as_number().as_f64();
}

double rate_field(const json::Value& object, const std::string& key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_string()) return -1;
  const std::string& text = v->as_string();
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::stod(text);
  const double den = std::stod(text.substr(slash + 1));
  // "30000/1001" gives about 29.97; "0/0" gives -1 instead of a division by zero.
  return den == 0 ? -1 : std::stod(text.substr(0, slash)) / den;
}

}  // namespace larkpin::test_support
