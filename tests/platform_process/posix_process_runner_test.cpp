/*
 * Runs real system programs through the process runner and checks what comes back: how the run
 * ended, its exit code or signal, and the bytes kept from each stream. Most cases go through
 * /bin/sh by way of the shell helper, so a one-line script can produce the exact output, delay or
 * signal wanted. A child that ran yields an outcome even if it failed, timed out or was killed,
 * while a program that cannot be started yields an error. The last case leaves processes aside and
 * checks the runner's file helpers in a private temporary folder.
 */
#include "platform/linux/process/posix_process_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

namespace larkpin::platform {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The script travels as one argument after -c, so the shell and not the runner parses it. The 20 s
// default is a ceiling for slow machines, not a duration a test waits for.
ProcessRequest shell(std::string script, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return ProcessRequest{"/bin/sh", {"-c", std::move(script)}, limit};
}

TEST(PosixProcessRunner, CollectsBothStreamsAndTheExitCode) {
  PosixProcessRunner runner;
  auto outcome = runner.run(shell("printf 'out\\n'; printf 'err' >&2; exit 3"));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->end, ProcessEnd::Exited);
  EXPECT_EQ(outcome->exit_code, 3u);
  EXPECT_EQ(text(outcome->standard_output), "out\n");
  EXPECT_EQ(text(outcome->standard_error), "err");
  EXPECT_FALSE(outcome->succeeded());
}

TEST(PosixProcessRunner, PassesArgumentsUnquotedAndWithoutAShell) {
  PosixProcessRunner runner;
  // Each item arrives as one argument, spaces, quotes and $ included.
  auto outcome = runner.run(ProcessRequest{"/usr/bin/printf", {"[%s]", "a b", "'$HOME'", ";ls"}, std::chrono::seconds(20)});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->succeeded());
  // printf reuses its format for each remaining argument, so three arguments give three bracket
  // pairs. A split at the space in "a b" would give a fourth, and a shell would have stripped the
  // quotes and run ls.
  EXPECT_EQ(text(outcome->standard_output), "[a b]['$HOME'][;ls]");
}

TEST(PosixProcessRunner, StandardInputIsTheNullDevice) {
  PosixProcessRunner runner;
  // cat copies its input until end of file, which the null device gives at once. On an open
  // terminal or pipe it would wait and echo would not be reached.
  auto outcome = runner.run(shell("cat; echo done"));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(text(outcome->standard_output), "done\n");
}

TEST(PosixProcessRunner, ReadsLargeOutputOnBothStreamsWithoutStalling) {
  PosixProcessRunner runner;
  // Both sizes are far above a pipe's capacity, and the script finishes standard output before it
  // starts standard error. A reader that waited for one stream to end before reading the other
  // could leave the child blocked on a full pipe.
  auto outcome = runner.run(shell("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->standard_output.size(), 3000000u);
  EXPECT_EQ(outcome->standard_error.size(), 2000000u);
}

// A child that writes without end is cut off at the bound on either stream:
// what was kept is exactly the bound, and its buffer never grew past it.
TEST(PosixProcessRunner, AStreamPastTheOutputLimitEndsTheRunWithTheLimitKept) {
  PosixProcessRunner runner;
  constexpr std::size_t limit = 1 << 20;
  struct Case {
    const char* name;
    const char* script;
    bool on_standard_output;
  };
  // exec makes head the child itself, so stopping the child stops the writer. The last script
  // writes 1048577 bytes, one more than 1 << 20 = 1048576, and then exits with 0: the overflow
  // must win over a clean exit.
  const Case cases[] = {
      {"standard output, child still writing", "exec head -c 400000000 /dev/zero", true},
      {"standard error, child still writing", "exec head -c 400000000 /dev/zero >&2", false},
      {"standard output, child already ended", "head -c 1048577 /dev/zero; exit 0", true},
  };
  for (const auto& c : cases) {
    ProcessRequest request = shell(c.script);
    request.output_limit = limit;
    auto outcome = runner.run(request);
    ASSERT_TRUE(outcome.has_value()) << c.name;
    EXPECT_EQ(outcome->end, ProcessEnd::OutputTooLarge) << c.name;
    EXPECT_FALSE(outcome->succeeded()) << c.name;
    const auto& cut = c.on_standard_output ? outcome->standard_output : outcome->standard_error;
    EXPECT_EQ(cut.size(), limit) << c.name;
    // A growing vector may reserve more than it holds, so the size alone would not show that
    // memory stayed within the limit.
    EXPECT_LE(cut.capacity(), limit) << c.name;
  }
  // Exactly the bound is no overflow.
  ProcessRequest exact = shell("head -c 1048576 /dev/zero");
  exact.output_limit = limit;
  auto outcome = runner.run(exact);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->succeeded());
  EXPECT_EQ(outcome->standard_output.size(), limit);
}

TEST(PosixProcessRunner, AMissingProgramIsAStartFailureWithTheSystemText) {
  PosixProcessRunner runner;
  auto outcome = runner.run(ProcessRequest{"/nonexistent/larkpin-tool", {}, std::chrono::seconds(20)});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().message, "No such file or directory (os error 2)");
}

TEST(PosixProcessRunner, ARunPastItsTimeLimitIsKilledAndReportedAsTimedOut) {
  PosixProcessRunner runner;
  // exec puts sleep in the shell's place, so the kill reaches the process that holds the pipes.
  // The line written before the 300 ms ran out must still be returned.
  auto outcome = runner.run(shell("echo started; exec sleep 60", std::chrono::milliseconds(300)));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->end, ProcessEnd::TimedOut);
  EXPECT_EQ(text(outcome->standard_output), "started\n");
}

TEST(PosixProcessRunner, AGrandchildHoldingThePipesDoesNotHoldTheRun) {
  PosixProcessRunner runner;
  // Like adb starting its server: the child ends, its daemon keeps the pipes.
  auto outcome = runner.run(shell("sleep 3 & echo listed", std::chrono::seconds(20)));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->end, ProcessEnd::Exited);
  EXPECT_EQ(text(outcome->standard_output), "listed\n");
}

TEST(PosixProcessRunner, ASignalledChildIsReportedWithItsSignal) {
  PosixProcessRunner runner;
  // $$ is the shell's own process id, so the child dies by the signal instead of exiting with a
  // code.
  auto outcome = runner.run(shell("kill -TERM $$"));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->end, ProcessEnd::Signalled);
  EXPECT_EQ(outcome->signal_number, SIGTERM);
}

TEST(PosixProcessRunner, ExecutableFileTestAcceptsOnlyRegularExecutableFiles) {
  PosixProcessRunner runner;
  auto folder = runner.create_private_temporary_folder("larkpin-runner-test-");
  ASSERT_TRUE(folder.has_value());
  struct stat info {};
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const auto plain = *folder / "plain";
  const auto tool = *folder / "tool";
  std::ofstream(plain) << "x";
  std::ofstream(tool) << "#!/bin/sh\n";
  ::chmod(tool.c_str(), 0755);
  // The folder has execute bits too (0700) and is still refused below, so the mode alone does not
  // decide.
  EXPECT_TRUE(runner.is_executable_file(tool));
  EXPECT_FALSE(runner.is_executable_file(plain));
  EXPECT_FALSE(runner.is_executable_file(*folder));
  EXPECT_FALSE(runner.is_executable_file(*folder / "missing"));

  std::filesystem::remove(plain);
  std::filesystem::remove(tool);
  EXPECT_TRUE(runner.remove_folder(*folder).has_value());
  EXPECT_FALSE(std::filesystem::exists(*folder));
}

}  // namespace
}  // namespace larkpin::platform
