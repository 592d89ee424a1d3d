// A recording killed with SIGKILL in the middle: the session is listed as
// interrupted, keeping it rebuilds the manifest from the journal, and every
// step the program had announced is in it with an intact picture.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/sample_capture.h"
#include "capture_records/file_bounds.h"
#include "capture_records/manifest.h"
#include "json/de.h"
#include "platform/linux/files/posix_file_system.h"
#include "smart_capture/recovery/recovery.h"

extern char** environ;

namespace larkpin::smart_capture::testing {
namespace {

using namespace capture_folder::testing;

// The driver's output lines until the predicate holds (or 30 s pass).
class Driver {
 public:
  // Starts the driver with its standard output on a pipe that this object reads. Without a bound,
  // args[2] is null and ends the argument list there, so the driver sees one argument and not an
  // empty second one.
  explicit Driver(const std::filesystem::path& root, std::optional<std::uint64_t> journal_bound_bytes = std::nullopt) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string program = LARKPIN_CRASH_DRIVER;
    std::string root_text = root.string();
    std::string bound_text = journal_bound_bytes ? std::to_string(*journal_bound_bytes) : std::string();
    char* args[] = {program.data(), root_text.data(), journal_bound_bytes ? bound_text.data() : nullptr, nullptr};
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its copy of the write end. While it stayed open, read could not
    // report end of file after the driver died, and read_until would run on to its deadline.
    close(fds[1]);
    out_ = fds[0];
  }
  ~Driver() {
    kill_hard();
    close(out_);
  }
  // Hands over complete lines in order, keeps each in lines, and stops at the first one that done
  // accepts. Later text stays in buffer_ for another call. The result is false on the deadline, at
  // end of output or on a read error.
  bool read_until(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // One read may bring several lines or part of one: "steps 1\nste" yields "steps 1" and
      // leaves "ste" until its rest arrives.
      for (auto pos = buffer_.find('\n'); pos != std::string::npos; pos = buffer_.find('\n')) {
        std::string line = buffer_.substr(0, pos);
        buffer_.erase(0, pos + 1);
        lines.push_back(line);
        if (done(line)) return true;
      }
      pollfd p{out_, POLLIN, 0};
      // The short wait lets the loop look at the deadline again while the driver is silent. A
      // timeout and a failed poll are both simply tried again.
      if (poll(&p, 1, 200) <= 0) continue;
      char chunk[512];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    return false;
  }
  // SIGKILL cannot be caught, so the driver gets no chance to finish its files. waitpid returns
  // once the process is gone, and the files can then be read without a writer behind them.
  // Resetting pid_ makes the destructor's second call do nothing.
  void kill_hard() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  std::vector<std::string> lines;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// "steps 3" gives 3. Other lines give 0, which leaves the running maximum in the callers
// unchanged.
std::uint64_t steps_in(const std::string& line) {
  return line.starts_with("steps ") ? std::stoull(line.substr(6)) : 0;
}

TEST(CrashRecovery, EveryAnnouncedStepSurvivesAKill) {
  ScratchFolder root;
  std::uint64_t announced = 0;
  std::filesystem::path folder;
  {
    Driver driver(root.path());
    // The selection's own "steps 0" and the folder line come before recording starts, so by the
    // time the count reaches 3 the folder is known.
    ASSERT_TRUE(driver.read_until([&](const std::string& line) {
      if (line.starts_with("folder ")) folder = line.substr(7);
      announced = std::max(announced, steps_in(line));
      return announced >= 3;
    }));
    driver.kill_hard();
  }
  ASSERT_FALSE(folder.empty());

  platform::PosixFileSystem files;
  RecoveryContext context{root.path(), {}};
  auto listed = recoverable_sessions(files, context);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  const auto& session = listed->front();
  EXPECT_EQ(session.session_id, folder.filename().string());
  EXPECT_EQ(session.status, capture_records::SessionStatus::Recording);
  EXPECT_FALSE(session.corrupt);
  // The driver may commit more steps between the last line read here and the kill, so the
  // announced count is a lower bound, here and for the manifest.
  EXPECT_GE(session.step_count, announced);

  auto partial = preserve_recovered_capture(files, context, session.session_id);
  ASSERT_TRUE(partial) << partial.error().message;
  EXPECT_TRUE(std::filesystem::exists(*partial));
  auto manifest = json::from_text<capture_records::NativeCaptureManifestV1>(read_file(folder / "manifest-v1.json"));
  ASSERT_TRUE(manifest);
  ASSERT_GE(manifest->steps.size(), announced);
  for (std::size_t i = 0; i < manifest->steps.size(); ++i) {
    const auto& step = manifest->steps[i];
    EXPECT_EQ(step.index, i);
    // Asset 0 is the screenshot taken at selection, so step 0 ends on asset 1, step 1 on asset 2,
    // and so on.
    EXPECT_EQ(step.after_asset_id, capture_records::asset_id(i + 1));
  }
  for (const auto& asset : manifest->assets) {
    // Hashing the file on disk shows that a picture named in the manifest is complete and was not
    // cut short by the kill.
    auto digest = capture_folder::sha256_file_hex(files, folder / asset.file_path);
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, asset.sha256) << asset.id;
  }
  // Kept once, it is no longer listed.
  auto after = recoverable_sessions(files, context);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());
}

// A recording whose journal reached its bound fails on the step that would
// pass it; killed then, it is listed with every step it announced, and
// keeping it writes a journal and a manifest that stay within their bounds
// and read back.
TEST(CrashRecovery, ACaptureStoppedAtItsJournalsBoundIsKeptAfterAKill) {
  ScratchFolder root;
  // The extra 12 * 1024 = 12288 bytes leave space for some steps before the bound is met, so the
  // announced count can be above zero.
  const std::uint64_t bound_bytes = capture_records::kJournalClosingRoomBytes + 12 * 1024;
  std::uint64_t announced = 0;
  std::filesystem::path folder;
  std::string failure;
  {
    Driver driver(root.path(), bound_bytes);
    // Waits for the failure and not for a count. The driver pauses after a refused step, so no
    // further step is committed before the kill.
    ASSERT_TRUE(driver.read_until([&](const std::string& line) {
      if (line.starts_with("folder ")) folder = line.substr(7);
      if (line.starts_with("failed ")) failure = line.substr(7);
      announced = std::max(announced, steps_in(line));
      return !failure.empty();
    }));
    driver.kill_hard();
  }
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(failure, "File too large (os error 27)");
  EXPECT_GT(announced, 0u);
  EXPECT_LE(std::filesystem::file_size(folder / "journal.jsonl"), bound_bytes);

  platform::PosixFileSystem files;
  RecoveryContext context{root.path(), {}};
  // Recovery gets the same bound as the recording, so what it writes is held to the limit the
  // driver ran under.
  context.file_bounds.journal_bytes = bound_bytes;
  auto listed = recoverable_sessions(files, context);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  const auto& session = listed->front();
  EXPECT_EQ(session.status, capture_records::SessionStatus::Failed);
  EXPECT_FALSE(session.corrupt);
  // Equality holds here, unlike after a kill in mid-recording, because a failed session takes no
  // more steps.
  EXPECT_EQ(session.step_count, announced);

  auto partial = preserve_recovered_capture(files, context, session.session_id);
  ASSERT_TRUE(partial) << partial.error().message;
  EXPECT_LE(std::filesystem::file_size(folder / "journal.jsonl"), bound_bytes);
  auto manifest = json::from_text<capture_records::NativeCaptureManifestV1>(read_file(folder / "manifest-v1.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->steps.size(), announced);
  auto after = recoverable_sessions(files, context);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());
}

}  // namespace
}  // namespace larkpin::smart_capture::testing
