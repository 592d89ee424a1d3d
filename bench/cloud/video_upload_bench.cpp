// A 200 MB clip uploaded to the fake cloud service on 127.0.0.1 by the
// program's video upload and, in the same run, the same chunks sent by the
// curl command-line tool over one connection. Reports the throughput ratio
// and the program's peak resident growth, which must stay far below the
// clip's size: the upload holds at most one chunk.
//
// The service runs in a child process so that its request buffers do not
// count towards the resident size measured here.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cloud/still_validation.h"
#include "cloud/video/video_plan.h"
#include "cloud/video/video_state_files.h"
#include "cloud/video/video_upload.h"
#include "cloud/video/video_upload_bodies.h"
#include "fakes/fake_cloud_service.h"
#include "mp4/box_writer.h"
#include "platform/file_io/sha256.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/http/curl_http_client.h"
#include "video/recording_service_script.h"

namespace {

using namespace larkpin;
namespace fs = std::filesystem;

constexpr std::size_t kClipBytes = 200u * 1000u * 1000u;
constexpr std::size_t kChunk = cloud::video::kChunkBytes;

// On Linux ru_maxrss is a high-water mark in KiB that never falls, so a difference of two readings
// shows just the growth beyond the earlier peak.
long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// ftyp, one large mdat of pseudo-random bytes, moov; written piecewise.
void write_clip(const fs::path& path) {
  namespace m = mp4::testing;
  const std::string head = m::file_type();
  const std::string movie = m::box("moov", m::box("mvhd", std::string(100, '\0')) + m::video_track());
  // The 8 bytes are the mdat header, a 4-byte length and the 4-byte type. Subtracting them makes
  // the file exactly kClipBytes long, which the chunk loop in main counts on.
  const std::size_t media = kClipBytes - head.size() - movie.size() - 8;
  std::ofstream out(path, std::ios::binary);
  out << head << m::be(8 + media, 4) << "mdat";
  // The fixed seed gives the same clip on each run.
  std::mt19937_64 random(7);
  // 131,072 words of 8 bytes make 1 MiB per write. Holding the whole clip here would raise the
  // peak before the upload and hide its growth.
  std::vector<std::uint64_t> block(1 << 17);
  for (std::size_t left = media; left > 0;) {
    for (auto& word : block) word = random();
    const std::size_t n = std::min(left, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
  out << movie;
}

// The temporary stream closes at the end of the statement, so the file is complete when the
// function returns.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct ServiceProcess {
  pid_t pid = -1;
  // The write end of the pipe the child waits on; closing it is what stops the service.
  int keep_alive_fd = -1;
  std::string base_url;
  fs::path ca_bundle;
};

// The child serves until the parent closes its end of the pipe.
ServiceProcess start_service(const fs::path& dir) {
  // The ready pipe carries the service's URL to the parent. The alive pipe carries no data: its
  // end of file is the signal to stop.
  int ready[2];
  int alive[2];
  if (pipe(ready) != 0 || pipe(alive) != 0) std::exit(2);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // The child must drop its own copy of the write end, or its read below would never see end of
    // file.
    close(alive[1]);
    fakes::FakeCloudService service(100000);
    service.set_body_log(fakes::BodyLog::Drop);
    cloud::testing::RecordingServiceScript script;
    service.set_handler(script.handler());
    // Copied before the URL is sent, so once the parent has the URL, ca.pem is already in place.
    fs::copy_file(service.ca_bundle(), dir / "ca.pem", fs::copy_options::overwrite_existing);
    std::string url = service.base_url() + "\n";
    (void)!write(ready[1], url.data(), url.size());
    close(ready[1]);
    char byte;
    while (read(alive[0], &byte, 1) > 0) {
    }
    // _exit leaves without running exit handlers or flushing stdio buffers inherited from the
    // parent.
    _exit(0);
  }
  // With the parent's copy of the write end closed, the loop below also ends if the child exits
  // before sending a newline.
  close(ready[1]);
  close(alive[0]);
  std::string url;
  char c;
  while (read(ready[0], &c, 1) == 1 && c != '\n') url += c;
  close(ready[0]);
  return ServiceProcess{pid, alive[1], url, dir / "ca.pem"};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  // The process id keeps runs at the same time in separate directories.
  const fs::path dir = fs::temp_directory_path() / ("larkpin-video-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "capture" / "clips");
  ServiceProcess service = start_service(dir);

  // The plan takes a directory path, so the manifest, the clip index and the clip itself are laid
  // out on disk first.
  capture_records::NativeCaptureManifestV1 manifest;
  manifest.session_id = "6f1c2d3e-4a5b-4c6d-8e7f-001122334455";
  manifest.project_id = "project-bench";
  manifest.title = "bench";
  manifest.created_at = "2026-01-02T03:04:05.000Z";
  manifest.source = capture_records::NativeSource::desktop(capture_records::Platform::Windows,
                                                           capture_records::TargetKind::Window);
  write_text(dir / "capture" / "manifest-v1.json", capture_records::manifest_file_text(manifest));
  capture_records::RecordedClip clip;
  clip.file_name = "clip-0000-click.mp4";
  clip.end_ms = 2500;
  write_text(dir / "capture" / "clips.json", capture_records::clip_index_file_text({clip}));
  const fs::path clip_path = dir / "capture" / "clips" / clip.file_name;
  write_clip(clip_path);

  platform::PosixFileSystem files;
  http::CurlHttpClientFactory http(http::CurlClientOptions{service.ca_bundle});
  auto plan = cloud::video::plan_video_upload(files, (dir / "capture").string());
  if (!plan) {
    std::fprintf(stderr, "plan failed: %s\n", plan.error().message.c_str());
    return 1;
  }

  // Read after planning, so that memory the plan needed is not counted as the upload's.
  const long resident_before_kib = peak_resident_kib();
  cloud::video::VideoUploadServices services{&http, &files, &cloud::video::steady_poll_clock()};
  const auto ours_start = std::chrono::steady_clock::now();
  auto uploaded = cloud::video::upload_video_capture(services, std::move(*plan),
                                                     cloud::StoredCredential{service.base_url, "tok", "tok"},
                                                     std::nullopt);
  const double ours_s = seconds_since(ours_start);
  // Read before the chunk buffer for curl is allocated, which would otherwise count as growth.
  const long resident_growth_kib = peak_resident_kib() - resident_before_kib;
  if (!uploaded) {
    std::fprintf(stderr, "upload failed: %s\n", uploaded.error().message.c_str());
    return 1;
  }

  // The same chunks, cut beforehand, sent by curl over one connection.
  std::string command = "curl -s -o /dev/null --cacert '" + service.ca_bundle.string() + "'";
  // Cutting and hashing the chunks happens before curl's clock starts, so its time covers process
  // start and transfer, while the program's own time includes its hashing.
  std::ifstream in(clip_path, std::ios::binary);
  std::vector<char> buffer(kChunk);
  const std::string url =
      service.base_url + "/api/projects/project-bench/desktop-recordings/rec_1/segments/0/tracks/screen/chunks/";
  for (std::size_t n = 0, left = kClipBytes; left > 0; ++n) {
    // The last chunk takes whatever is left and may be shorter.
    const std::size_t length = std::min(left, kChunk);
    in.read(buffer.data(), static_cast<std::streamsize>(length));
    const fs::path chunk = dir / ("chunk-" + std::to_string(n));
    std::ofstream(chunk, std::ios::binary).write(buffer.data(), static_cast<std::streamsize>(length));
    // After --next curl starts a new set of options for the following request, so the certificate
    // file and the output target are given again.
    if (n > 0) command += " --next --cacert '" + service.ca_bundle.string() + "' -s -o /dev/null";
    // Without Expect, as the program's own client sends: curl would otherwise wait for
    // a "100 Continue" the service never sends.
    command += " -X PUT -H 'Expect:' -H 'Authorization: Bearer tok' -H 'Content-Type: application/octet-stream' -H 'X-Chunk-SHA256: " +
               platform::sha256_hex(std::string_view(buffer.data(), length)) + "' --data-binary @'" + chunk.string() +
               "' '" + url + std::to_string(n) + "'";
    left -= length;
  }
  buffer = {};
  const auto curl_start = std::chrono::steady_clock::now();
  const int curl_status = std::system(command.c_str());
  const double curl_s = seconds_since(curl_start);

  // The order matters: closing the pipe lets the child leave its read loop, and waiting first
  // would block forever. The directory goes last, once the child is gone.
  close(service.keep_alive_fd);
  waitpid(service.pid, nullptr, 0);
  fs::remove_all(dir);
  if (curl_status != 0) {
    std::fprintf(stderr, "curl failed: %d\n", curl_status);
    return 1;
  }

  const double mb = kClipBytes / 1e6;
  // The megabytes cancel out, leaving curl_s / ours_s: 2.0 s for the upload against 1.5 s for curl
  // gives 0.75.
  const double ratio = (mb / ours_s) / (mb / curl_s);
  std::printf("video upload: %.1f MB/s (the whole run after the plan: re-hash, chunks, requests)\n", mb / ours_s);
  std::printf("curl chunks:  %.1f MB/s\n", mb / curl_s);
  std::printf("throughput ratio (ours / curl): %.2f (goal >= 0.70)\n", ratio);
  std::printf("peak resident growth: %.1f MB (goal < 64 MB)\n", resident_growth_kib / 1024.0);
  // Exit status 3 means the run worked but missed a goal; 1 means a failed plan, upload or curl
  // run, and 2 that the pipes could not be made.
  return ratio >= 0.7 && resident_growth_kib < 64 * 1024 ? 0 : 3;
}
