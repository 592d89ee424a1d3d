/*
 * Runs PosixFileSystem against real files, folders, links and FIFOs in a temporary folder, and
 * checks both its answers and what is left on disk. Some tests give a call a single path; others
 * give it a folder and a name beneath it, where a refused link gives ELOOP and a way out gives
 * EXDEV. WritingBeneath extends the common fixture with a session folder full of links and a
 * folder outside it, whose content is compared before and after the calls. Expected errors are the
 * errno values and message texts of Linux.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/files/posix_file_system.h"

namespace larkpin::platform {
namespace {

namespace fs = std::filesystem;

// Reads by path without the file system under test. A file that cannot be opened reads as an empty
// string, so the tests compare with content that is not empty.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Gives each test a new folder and removes it with its content afterwards. The members are
// protected so that WritingBeneath can build its own tree inside the same folder.
class PosixFiles : public ::testing::Test {
 protected:
  PosixFiles() {
    std::string pattern = (fs::temp_directory_path() / "larkpin-files-XXXXXX").string();
    // On success mkdtemp has replaced the X characters in pattern, which then holds the name of
    // the folder it made.
    folder_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~PosixFiles() override {
    // The error code overload reports a failed removal without an exception, which must not leave
    // a destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Opens, writes, syncs and lets go of the file within one call, so two calls in a row test the
  // mode on a file that is opened anew.
  void write_through(const fs::path& path, WriteMode mode, const std::string& bytes) {
    auto file = files_.open_for_writing(path, mode);
    ASSERT_TRUE(file) << file.error().text();
    auto written = (*file)->write(std::span<const char>(bytes.data(), bytes.size()));
    ASSERT_TRUE(written);
    ASSERT_EQ(*written, bytes.size());
    ASSERT_TRUE((*file)->sync_data());
  }

  PosixFileSystem files_;
  fs::path folder_;
};

TEST_F(PosixFiles, WriteModesCreateTruncateAppendOrRefuse) {
  fs::path path = folder_ / "journal.jsonl";
  write_through(path, WriteMode::Append, "one\n");  // created when missing
  write_through(path, WriteMode::Append, "two\n");
  EXPECT_EQ(read_file(path), "one\ntwo\n");

  // The new text is shorter than the 8 bytes already there, so leftovers would show if the file
  // were merely overwritten from its start.
  write_through(path, WriteMode::Truncate, "new");
  EXPECT_EQ(read_file(path), "new");

  auto refused = files_.open_for_writing(path, WriteMode::CreateNew);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "File exists (os error 17)");
  // A refused CreateNew must not have emptied the file before it failed.
  EXPECT_EQ(read_file(path), "new");
  write_through(folder_ / "clip-0001-click.mp4", WriteMode::CreateNew, "mp4");
  EXPECT_EQ(read_file(folder_ / "clip-0001-click.mp4"), "mp4");
}

TEST_F(PosixFiles, NoWriteModeFollowsASymbolicLink) {
  fs::path elsewhere = folder_ / "elsewhere.txt";
  write_file(elsewhere, "keep me");
  fs::path link = folder_ / "manifest-v1.json.tmp";
  fs::create_symlink(elsewhere, link);
  // The link leads to a file that exists and could be written, so nothing but the link itself can
  // be the reason for the refusal.
  for (WriteMode mode : {WriteMode::Truncate, WriteMode::Append, WriteMode::CreateNew}) {
    auto opened = files_.open_for_writing(link, mode);
    ASSERT_FALSE(opened) << static_cast<int>(mode);
    // Creating anew asks for a name that is free, and a link already takes it, hence EEXIST. The
    // other two modes would open what the name leads to and stop at the link with ELOOP.
    EXPECT_EQ(opened.error().os_code, mode == WriteMode::CreateNew ? EEXIST : ELOOP);
  }
  EXPECT_EQ(read_file(elsewhere), "keep me");
}

TEST_F(PosixFiles, SizeAndTruncateWorkOnAnAppendedFile) {
  fs::path path = folder_ / "journal.jsonl";
  write_file(path, "line one\npartial");
  auto file = files_.open_for_writing(path, WriteMode::Append);
  ASSERT_TRUE(file);
  // "line one" with its newline is 9 bytes and "partial" is 7, which makes 16.
  EXPECT_EQ((*file)->size_bytes(), 16u);
  // Cuts the file right after the first newline, which drops the unfinished line and keeps the
  // whole one.
  ASSERT_TRUE((*file)->truncate(9));
  std::string more = "line two\n";
  // No seek is needed after the cut: an appending write goes to the end as it is now, byte 9. A
  // write at the old end would have left a gap of NUL bytes.
  ASSERT_TRUE((*file)->write(std::span<const char>(more.data(), more.size())));
  EXPECT_EQ(read_file(path), "line one\nline two\n");
}

TEST_F(PosixFiles, RenameReplacesTheTargetAndFailuresCarryTheSystemText) {
  fs::path target = folder_ / "manifest-v1.json";
  write_file(target, "old");
  write_file(folder_ / "manifest-v1.json.tmp", "new");
  // The target exists already, so this covers replacing it and not just moving a file to a free
  // name.
  ASSERT_TRUE(files_.rename_replacing(folder_ / "manifest-v1.json.tmp", target));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(fs::exists(folder_ / "manifest-v1.json.tmp"));

  auto missing = files_.rename_replacing(folder_ / "none.tmp", target);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  auto unreadable = files_.open_for_reading(folder_ / "none.png", LinkPolicy::Follow);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().os_code, ENOENT);

  ASSERT_TRUE(files_.remove_file(target));
  EXPECT_FALSE(fs::exists(target));
}

// A NUL inside: the system would act on the path cut at it, "plain.json".
fs::path with_nul(const fs::path& folder) { return fs::path(folder.native() + "/plain.json" + std::string(1, '\0') + "/x"); }

// The kind of the opened thing decides, not the name it was reached by: a link to a regular file
// opens when links are followed, while a link to a folder or a device fails like the thing itself.
// A folder fails with a system error, and a FIFO or a device with a message naming its kind.
TEST_F(PosixFiles, ReadingOpensOnlyARegularFileAndNeverWaits) {
  write_file(folder_ / "plain.json", "{}");
  fs::create_directory(folder_ / "folder");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  // Reading this device never reaches an end, so it has to be refused at the open.
  fs::create_symlink("/dev/zero", folder_ / "zero");
  fs::create_symlink(folder_ / "folder", folder_ / "link-to-folder");
  fs::create_symlink(folder_ / "plain.json", folder_ / "link-to-plain");
  struct Case {
    const char* name;
    fs::path path;
    LinkPolicy links;
    std::string failure;  // empty: the file opens
  };
  const Case cases[] = {
      {"a regular file", folder_ / "plain.json", LinkPolicy::Refuse, ""},
      {"a link to one, followed", folder_ / "link-to-plain", LinkPolicy::Follow, ""},
      {"a link to one, refused", folder_ / "link-to-plain", LinkPolicy::Refuse,
       "Too many levels of symbolic links (os error 40)"},
      {"a folder", folder_ / "folder", LinkPolicy::Follow, "Is a directory (os error 21)"},
      {"a link to a folder", folder_ / "link-to-folder", LinkPolicy::Follow, "Is a directory (os error 21)"},
      {"a FIFO without a writer", folder_ / "fifo", LinkPolicy::Follow, "not a regular file: named pipe"},
      {"/dev/zero through a link", folder_ / "zero", LinkPolicy::Follow, "not a regular file: character device"},
      {"a missing file", folder_ / "none.json", LinkPolicy::Follow, "No such file or directory (os error 2)"},
      {"a NUL inside", with_nul(folder_), LinkPolicy::Follow, "file name contained an unexpected NUL byte"},
  };
  for (const Case& c : cases) {
    auto opened = files_.open_for_reading(c.path, c.links);
    // Success is turned into an empty string, so one comparison serves both the cases that open
    // and those that fail.
    EXPECT_EQ(opened ? std::string() : opened.error().text(), c.failure) << c.name;
  }
}

// Every open, for writing in each mode and for reading under each link
// policy, of a FIFO with no process at its other end and of one a reader
// holds. An open that waits gives up its place after two seconds: the test
// then plays the missing other end itself so that the call returns and fails.
TEST_F(PosixFiles, NoOpenWaitsOnAFifo) {
  const fs::path fifo = folder_ / "journal.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The other end matters because a non-blocking open for writing fails on a FIFO without a reader
  // but succeeds on one that has a reader. The expected message is the same in both situations.
  enum class OtherEnd { None, Reader };
  struct Case {
    const char* name;
    std::function<std::expected<void, IoError>(PosixFileSystem&)> open;
    std::string failure;
  };
  // Builds the call for one mode. The mode is captured by value because the inner lambda outlives
  // this function's parameter, while fifo can be captured by reference as it lives as long as the
  // test.
  auto writing = [&](WriteMode mode) {
    return [&, mode](PosixFileSystem& files) -> std::expected<void, IoError> {
      auto opened = files.open_for_writing(fifo, mode);
      // Keeps just the error; a file that did open is closed on return.
      if (!opened) return std::unexpected(opened.error());
      return {};
    };
  };
  auto reading = [&](LinkPolicy links) {
    return [&, links](PosixFileSystem& files) -> std::expected<void, IoError> {
      auto opened = files.open_for_reading(fifo, links);
      if (!opened) return std::unexpected(opened.error());
      return {};
    };
  };
  const Case cases[] = {
      {"appending", writing(WriteMode::Append), "not a regular file: named pipe"},
      {"truncating", writing(WriteMode::Truncate), "not a regular file: named pipe"},
      {"creating anew", writing(WriteMode::CreateNew), "File exists (os error 17)"},
      {"reading, links followed", reading(LinkPolicy::Follow), "not a regular file: named pipe"},
      {"reading, links refused", reading(LinkPolicy::Refuse), "not a regular file: named pipe"},
  };
  for (OtherEnd other_end : {OtherEnd::None, OtherEnd::Reader}) {
    // O_NONBLOCK lets this open return at once although there is no writer yet. The descriptor is
    // held through the cases so that the FIFO has a reader in each of them.
    const int reader = other_end == OtherEnd::Reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const std::string end = other_end == OtherEnd::Reader ? " (a reader at the other end)" : " (nobody at the other end)";
    for (const Case& c : cases) {
      // The open runs on a thread of its own, so this one can time it. Without launch::async the
      // call might be deferred until get(), and waiting for it would not report it as ready.
      auto opened = std::async(std::launch::async, [&] { return c.open(files_); });
      const bool waited = opened.wait_for(std::chrono::seconds(2)) != std::future_status::ready;
      EXPECT_FALSE(waited) << c.name << end << " waited for the other end";
      int released = -1;
      // On Linux, opening a FIFO for reading and writing does not block and supplies both ends, so
      // it frees a waiting reader as well as a waiting writer. Without it, get() below would never
      // return.
      if (waited) released = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // lets either kind of open through
      auto result = opened.get();
      // Closed after get(), so that the supplied end stays there until the waiting open has come
      // back.
      if (released >= 0) ::close(released);
      EXPECT_EQ(result ? std::string() : result.error().text(), c.failure) << c.name << end;
    }
    if (reader >= 0) ::close(reader);
  }
  EXPECT_EQ(files_.entry_kind(fifo), EntryKind::Other);  // still the FIFO, nothing created in its place
}

// Reading beneath a folder follows the links that stay in it, relative or
// absolute, and refuses every way out, whatever spells it.
TEST_F(PosixFiles, ReadingBeneathAFolderFollowsOnlyTheLinksThatStayInIt) {
  const fs::path data = folder_ / "data";
  const fs::path outside = folder_ / "outside";
  fs::create_directories(data / "captures" / "s1");
  fs::create_directories(outside);
  write_file(data / "captures" / "s1" / "a.png", "inside");
  write_file(outside / "secret.png", "secret");
  // The link text is a full path from the root of the file system. It must be recognised as
  // leading back into the folder and not be refused for being absolute.
  fs::create_symlink(data / "captures" / "s1" / "a.png", data / "absolute-in");
  fs::create_symlink("captures/s1/a.png", data / "relative-in");
  fs::create_symlink("captures/s1", data / "folder-in");
  // The link stands in "captures", so its ".." leads to "data" and the rest back down to s1/a.png;
  // the path climbs but never rises above "data".
  fs::create_symlink("../captures/s1/a.png", data / "captures" / "up-and-in");
  fs::create_symlink(outside / "secret.png", data / "absolute-out");
  fs::create_symlink("../outside/secret.png", data / "relative-out");
  fs::create_symlink(outside, data / "folder-out");
  // The link text begins with the path of "data" itself, so comparing the beginning of the text
  // would accept it. Resolving the ".." shows that it ends outside.
  fs::create_symlink(data / ".." / "outside" / "secret.png", data / "absolute-through-dot-dot");
  // The link names itself, so following it could go on for ever; the answer has to be ELOOP, here
  // for a loop and not for a policy that refuses links.
  fs::create_symlink("loop", data / "loop");
  ASSERT_EQ(::mkfifo((data / "fifo").c_str(), 0600), 0);

  struct Case {
    const char* what;
    fs::path relative;
    std::string bytes;  // empty: refused with os_code
    int os_code = 0;
  };
  // The dot-dot cases come in pairs. In "captures/s1/../s1/a.png" the path drops back one level
  // and stays inside, while in "captures/../../outside/secret.png" the first ".." reaches "data"
  // and the second leaves it.
  const Case cases[] = {
      {"a file below", "captures/s1/a.png", "inside"},
      {"an absolute link staying inside", "absolute-in", "inside"},
      {"a relative link staying inside", "relative-in", "inside"},
      {"a linked folder staying inside", "folder-in/a.png", "inside"},
      {"a link climbing back in", "captures/up-and-in", "inside"},
      {"a dot-dot that stays inside", "captures/s1/../s1/a.png", "inside"},
      {"an absolute link out", "absolute-out", "", EXDEV},
      {"a relative link out", "relative-out", "", EXDEV},
      {"a linked folder out", "folder-out/secret.png", "", EXDEV},
      {"an absolute link out through dot-dot", "absolute-through-dot-dot", "", EXDEV},
      {"dot-dot out", "../outside/secret.png", "", EXDEV},
      {"dot-dot out from below", "captures/../../outside/secret.png", "", EXDEV},
      {"an absolute path", outside / "secret.png", "", EXDEV},
      {"a link to itself", "loop", "", ELOOP},
      {"a missing file", "captures/none.png", "", ENOENT},
      {"a file taken for a folder", "captures/s1/a.png/x", "", ENOTDIR},
      {"a folder", "captures", "", EISDIR},
      {"the folder itself", ".", "", EISDIR},
  };
  for (const Case& c : cases) {
    auto file = files_.open_for_reading_beneath(FolderRoot::not_held(data), c.relative, LinkPolicy::Follow);
    // The file that may be read is not empty, so empty expected bytes can mark a refusal.
    if (c.bytes.empty()) {
      ASSERT_FALSE(file) << c.what;
      EXPECT_EQ(file.error().os_code, c.os_code) << c.what << ": " << file.error().text();
      continue;
    }
    ASSERT_TRUE(file) << c.what << ": " << file.error().text();
    // 16 bytes are more than the 6 of "inside", so one read takes the file, and other content
    // would show as a different or longer text.
    std::string bytes(16, '\0');
    auto n = (*file)->read(std::span<char>(bytes.data(), bytes.size()));
    ASSERT_TRUE(n) << c.what;
    EXPECT_EQ(bytes.substr(0, *n), c.bytes) << c.what;
  }
  // Checked apart from the table because these two refusals are told by their text and not by an
  // errno.
  EXPECT_EQ(files_.open_for_reading_beneath(FolderRoot::not_held(data), "fifo", LinkPolicy::Follow).error().text(), "not a regular file: named pipe");
  EXPECT_EQ(files_.open_for_reading_beneath(FolderRoot::not_held(data), with_nul("a"), LinkPolicy::Follow).error().text(),
            "file name contained an unexpected NUL byte");
}

TEST_F(PosixFiles, AFolderGivenThroughALinkStillHoldsTheLinksToItsResolvedPath) {
  const fs::path data = folder_ / "data";
  fs::create_directories(data / "s1");
  write_file(data / "s1" / "a.png", "inside");
  fs::create_symlink(data, folder_ / "data-link");
  fs::create_symlink(data / "s1" / "a.png", data / "by-resolved-path");
  // This link's text goes through "data-link", while the one above names the real folder. Both
  // lead to the same file, so both must count as staying inside, whichever spelling the folder was
  // given in.
  fs::create_symlink(folder_ / "data-link" / "s1" / "a.png", data / "by-given-path");
  for (const char* name : {"by-resolved-path", "by-given-path", "s1/a.png"}) {
    auto file = files_.open_for_reading_beneath(FolderRoot::not_held(folder_ / "data-link"), name, LinkPolicy::Follow);
    ASSERT_TRUE(file) << name << ": " << file.error().text();
    // 6 is the length of "inside", which shows that the file itself was opened.
    EXPECT_EQ((*file)->size_bytes(), 6u) << name;
  }
}

// A session folder whose inner folders another program swapped for links,
// and the files beside it that a write led through them would reach.
class WritingBeneath : public PosixFiles {
 protected:
  // The base class has made folder_ by now, and session_ and outside_ are set from it before this
  // body runs. The links differ in where they stand and where they lead: directly in the session
  // folder, deeper down, back inside, and to a file instead of a folder.
  WritingBeneath() {
    fs::create_directories(session_ / "assets");
    fs::create_directories(session_ / "deep" / "inner");
    fs::create_directories(outside_);
    write_file(outside_ / "secret.txt", "secret");
    write_file(session_ / "journal.jsonl", "journal\n");
    fs::create_symlink(outside_, session_ / "clips");
    fs::create_symlink(outside_, session_ / "deep" / "inner" / "linked");
    fs::create_symlink(session_ / "assets", session_ / "assets-in");  // a link that stays inside
    fs::create_symlink(outside_ / "secret.txt", session_ / "file-link");
  }

  // What the folder outside holds, each file with its bytes.
  std::vector<std::string> outside_files() {
    std::vector<std::string> found;
    // The iterator does not descend into linked folders by default, so the list holds what really
    // lies in the folder outside.
    for (const auto& entry : fs::recursive_directory_iterator(outside_)) {
      found.push_back(entry.path().filename().string() + "=" + read_file(entry.path()));
    }
    // The order of a directory walk is unspecified; sorting makes two snapshots comparable.
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path session_ = folder_ / "session";
  fs::path outside_ = folder_ / "outside";
};

// No name beneath the folder is followed when it is a link, wherever it
// stands and wherever it leads, and no "..", nor an absolute path, leaves it.
TEST_F(WritingBeneath, OpeningForWritingFollowsNoLinkInAnyNameAndNeverLeavesTheFolder) {
  struct Case {
    const char* what;
    fs::path relative;
    WriteMode mode;
    int os_code;  // 0: written
  };
  // In contrast to reading with links followed, a link is refused here even when it stays inside,
  // as "assets-in" shows. At the last name the mode decides the errno: appending to "file-link"
  // gives ELOOP, and creating it anew gives EEXIST because the name is taken.
  const Case cases[] = {
      {"a new file in a folder", "assets/a.png.tmp", WriteMode::CreateNew, 0},
      {"an existing file appended", "journal.jsonl", WriteMode::Append, 0},
      {"a dot-dot that stays inside", "assets/../journal.jsonl", WriteMode::Append, 0},
      {"a link in place of a folder", "clips/clip-0001-click.mp4", WriteMode::CreateNew, ELOOP},
      {"a link in place of a folder, truncating", "clips/secret.txt", WriteMode::Truncate, ELOOP},
      {"a link deeper down", "deep/inner/linked/x.png", WriteMode::CreateNew, ELOOP},
      {"a link that stays inside", "assets-in/b.png", WriteMode::CreateNew, ELOOP},
      {"a link at the last name", "file-link", WriteMode::Append, ELOOP},
      {"a link at the last name, created new", "file-link", WriteMode::CreateNew, EEXIST},
      {"dot-dot out", "../outside/x.png", WriteMode::CreateNew, EXDEV},
      {"dot-dot out from below", "assets/../../outside/secret.txt", WriteMode::Truncate, EXDEV},
      {"an absolute path", outside_ / "secret.txt", WriteMode::Truncate, EXDEV},
      {"a missing folder", "missing/x.png", WriteMode::CreateNew, ENOENT},
      {"a file taken for a folder", "journal.jsonl/x", WriteMode::CreateNew, ENOTDIR},
      {"a folder", "assets", WriteMode::Append, EISDIR},
      {"the folder itself", "", WriteMode::Append, EISDIR},
  };
  // Taken before the first call, so that a file created, emptied or changed outside by one of the
  // cases shows up afterwards.
  const auto before = outside_files();
  for (const Case& c : cases) {
    auto file = files_.open_for_writing_beneath(FolderRoot::not_held(session_), c.relative, c.mode);
    if (c.os_code != 0) {
      ASSERT_FALSE(file) << c.what;
      EXPECT_EQ(file.error().os_code, c.os_code) << c.what << ": " << file.error().text();
      continue;
    }
    ASSERT_TRUE(file) << c.what << ": " << file.error().text();
    const std::string bytes = "new";
    EXPECT_EQ((*file)->write(std::span<const char>(bytes.data(), bytes.size())), 3u) << c.what;
    EXPECT_TRUE((*file)->sync_data()) << c.what;
  }
  EXPECT_EQ(outside_files(), before);
  EXPECT_EQ(read_file(session_ / "assets" / "a.png.tmp"), "new");
  // Two cases append to the journal, one by its plain name and one through "assets/..", so "new"
  // stands there twice.
  EXPECT_EQ(read_file(session_ / "journal.jsonl"), "journal\nnewnew");
  // The refusal of a link on the way reads as the one of a link in the file's place.
  EXPECT_EQ(files_.open_for_writing_beneath(FolderRoot::not_held(session_), "clips/x.png", WriteMode::Append).error().text(),
            files_.open_for_writing(session_ / "file-link", WriteMode::Append).error().text());
  EXPECT_EQ(files_.open_for_writing_beneath(FolderRoot::not_held(session_), with_nul("a"), WriteMode::Append).error().text(),
            "file name contained an unexpected NUL byte");
}

TEST_F(WritingBeneath, TheSessionFolderItselfMayBeReachedThroughALink) {
  fs::create_symlink(session_, folder_ / "session-link");
  // The rule against links covers the names beneath the folder. The path of the folder itself is
  // the caller's choice and may go through one.
  auto file = files_.open_for_writing_beneath(FolderRoot::not_held(folder_ / "session-link"), "assets/c.png", WriteMode::CreateNew);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_TRUE(fs::exists(session_ / "assets" / "c.png"));
}

TEST_F(WritingBeneath, RenamesAndRemovalsAreNotLedThroughALinkedFolder) {
  write_file(session_ / "assets" / "a.png.tmp", "picture");
  ASSERT_TRUE(files_.rename_replacing_beneath(FolderRoot::not_held(session_), "assets/a.png.tmp", "assets/a.png"));
  EXPECT_EQ(read_file(session_ / "assets" / "a.png"), "picture");
  EXPECT_FALSE(fs::exists(session_ / "assets" / "a.png.tmp"));

  write_file(outside_ / "b.png.tmp", "planted");
  // Taken after the planted file is written, so that file belongs to the expected state and its
  // removal or renaming would be noticed.
  const auto before = outside_files();
  struct Case {
    const char* what;
    std::function<IoResult()> call;
    int os_code;
  };
  // A rename has two names, and each is tried on its own: the first case has a link just in the
  // source, the second just in the target. The third has both in the same linked folder, where a
  // rename would otherwise succeed without crossing any border.
  const Case cases[] = {
      {"a rename from a linked folder", [&] { return files_.rename_replacing_beneath(FolderRoot::not_held(session_), "clips/b.png.tmp", "assets/b.png"); }, ELOOP},
      {"a rename into a linked folder", [&] { return files_.rename_replacing_beneath(FolderRoot::not_held(session_), "assets/a.png", "clips/secret.txt"); }, ELOOP},
      {"a rename within a linked folder", [&] { return files_.rename_replacing_beneath(FolderRoot::not_held(session_), "clips/b.png.tmp", "clips/secret.txt"); }, ELOOP},
      {"a rename out by dot-dot", [&] { return files_.rename_replacing_beneath(FolderRoot::not_held(session_), "assets/a.png", "../outside/a.png"); }, EXDEV},
      {"a removal in a linked folder", [&] { return files_.remove_file_beneath(FolderRoot::not_held(session_), "clips/b.png.tmp"); }, ELOOP},
      {"a removal out by dot-dot", [&] { return files_.remove_file_beneath(FolderRoot::not_held(session_), "../outside/secret.txt"); }, EXDEV},
  };
  for (const Case& c : cases) {
    auto r = c.call();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().os_code, c.os_code) << c.what << ": " << r.error().text();
  }
  EXPECT_EQ(outside_files(), before);
  // The refused renames name this file as their source twice, so it must still be in place.
  EXPECT_EQ(read_file(session_ / "assets" / "a.png"), "picture");
  // The link itself is a name of the folder like any other, and goes.
  ASSERT_TRUE(files_.remove_file_beneath(FolderRoot::not_held(session_), "file-link"));
  // Removing the link took away its name in the session folder and left the file it led to.
  EXPECT_EQ(read_file(outside_ / "secret.txt"), "secret");
}

// A C string ends at its first NUL, so the system would take with_nul(folder_) for "plain.json" in
// the same folder. That file exists here, which means a call that let the path through would find
// something to empty, rename or remove.
TEST_F(PosixFiles, EveryCallRefusesAPathHoldingANul) {
  write_file(folder_ / "plain.json", "{}");
  const std::string refusal = "file name contained an unexpected NUL byte";
  fs::path nul = with_nul(folder_);
  EXPECT_EQ(files_.open_for_writing(nul, WriteMode::Truncate).error().text(), refusal);
  EXPECT_EQ(files_.create_directories(nul).error().text(), refusal);
  EXPECT_EQ(files_.rename_replacing(nul, folder_ / "b").error().text(), refusal);
  EXPECT_EQ(files_.remove_file(nul).error().text(), refusal);
  EXPECT_EQ(files_.entry_kind(nul).error().text(), refusal);
  EXPECT_EQ(files_.list_directory(nul).error().text(), refusal);
  EXPECT_EQ(files_.remove_tree(nul).error().text(), refusal);
  EXPECT_EQ(files_.last_modified(nul).error().text(), refusal);
  // The calls above include a truncating open, a rename and two removals; unchanged content shows
  // that none of them reached the file.
  EXPECT_EQ(read_file(folder_ / "plain.json"), "{}");
  // The folder the path would name if it were cut at the NUL is left alone.
  EXPECT_EQ(files_.remove_tree(fs::path(folder_.native() + std::string(1, '\0') + "x")).error().text(), refusal);
  // Cut at its NUL, the path would have been the test folder itself, and removing that tree would
  // have taken this file along.
  EXPECT_TRUE(fs::exists(folder_ / "plain.json"));
}

TEST_F(PosixFiles, FoldersAreCreatedWithTheirParentsAndEntriesToldApartWithoutFollowingLinks) {
  fs::path deep = folder_ / "a" / "b" / "c";
  ASSERT_TRUE(files_.create_directories(deep));
  // Asking for folders that exist is a success, so callers need not check first.
  ASSERT_TRUE(files_.create_directories(deep));  // already there
  write_file(folder_ / "file", "x");
  // A regular file stands where a parent folder is needed; it is reported and not replaced.
  EXPECT_EQ(files_.create_directories(folder_ / "file" / "sub").error().os_code, ENOTDIR);

  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  // The link leads to a folder, so following it would answer Directory where SymbolicLink is
  // expected below.
  fs::create_symlink(deep, folder_ / "link");
  EXPECT_EQ(files_.entry_kind(folder_ / "file"), EntryKind::RegularFile);
  EXPECT_EQ(files_.entry_kind(deep), EntryKind::Directory);
  EXPECT_EQ(files_.entry_kind(folder_ / "link"), EntryKind::SymbolicLink);
  EXPECT_EQ(files_.entry_kind(folder_ / "fifo"), EntryKind::Other);
  // A missing name is a kind of its own and not an error.
  EXPECT_EQ(files_.entry_kind(folder_ / "none"), EntryKind::Missing);
}

TEST_F(PosixFiles, AListingNamesEveryEntryWithItsOwnKind) {
  fs::path listed = folder_ / "listed";
  fs::create_directories(listed / "sub");
  write_file(listed / "file", "x");
  ASSERT_EQ(::mkfifo((listed / "fifo").c_str(), 0600), 0);
  fs::create_directory_symlink(listed / "sub", listed / "link");

  auto entries = files_.list_directory(listed);
  ASSERT_TRUE(entries) << entries.error().text();
  // Directory entries come in no particular order, so they are sorted by name before the
  // comparison.
  std::sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  EXPECT_EQ(*entries, (std::vector<DirectoryEntry>{{"fifo", EntryKind::Other},
                                                   {"file", EntryKind::RegularFile},
                                                   {"link", EntryKind::SymbolicLink},
                                                   {"sub", EntryKind::Directory}}));

  // The folder itself may be reached through a link, as a user's linked capture root is.
  fs::create_directory_symlink(listed, folder_ / "linked-root");
  auto through_link = files_.list_directory(folder_ / "linked-root");
  ASSERT_TRUE(through_link);
  // The four entries are those listed above, so the link was followed to the folder and not
  // reported as an entry itself.
  EXPECT_EQ(through_link->size(), 4u);
  EXPECT_EQ(files_.list_directory(folder_ / "none").error().os_code, ENOENT);
  EXPECT_EQ(files_.list_directory(listed / "file").error().os_code, ENOTDIR);
  // An empty folder gives an empty list: the "." and ".." that the system reports are left out.
  EXPECT_TRUE(files_.list_directory(listed / "sub")->empty());
}

TEST_F(PosixFiles, RemovingATreeDeletesLinksButNeverWhatTheyName) {
  fs::path elsewhere = folder_ / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "keep.txt", "keep");
  fs::path tree = folder_ / "tree";
  fs::create_directories(tree / "a" / "b");
  write_file(tree / "a" / "b" / "file", "x");
  // A removal that followed this link would empty "elsewhere", which lies beside the tree and not
  // in it.
  fs::create_directory_symlink(elsewhere, tree / "a" / "link");

  ASSERT_TRUE(files_.remove_tree(tree));
  // symlink_status is used so that a link left at this name would count as existing too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(read_file(elsewhere / "keep.txt"), "keep");
  EXPECT_TRUE(files_.remove_tree(tree));  // already gone
}

TEST_F(PosixFiles, TheLastModifiedTimeIsTheEntrysOwn) {
  write_file(folder_ / "file", "x");
  fs::create_symlink(folder_ / "file", folder_ / "link");
  // Setting the file's time back an hour separates it clearly from the link's, which was made a
  // moment ago.
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(folder_ / "file", an_hour_ago);

  auto file_time = files_.last_modified(folder_ / "file");
  ASSERT_TRUE(file_time);
  // The result is on the system clock and can be subtracted from its current time, although the
  // time was set through the file clock. The age should be 60 minutes, and a minute either way
  // allows for a slow run and for rounding.
  const auto age = std::chrono::system_clock::now() - *file_time;
  EXPECT_GT(age, std::chrono::minutes(59));
  EXPECT_LT(age, std::chrono::minutes(61));
  auto link_time = files_.last_modified(folder_ / "link");
  ASSERT_TRUE(link_time);
  // Had the link been followed, the age would be about an hour.
  EXPECT_LT(std::chrono::system_clock::now() - *link_time, std::chrono::minutes(5));  // not the file's
  EXPECT_EQ(files_.last_modified(folder_ / "none").error().os_code, ENOENT);
}

}  // namespace
}  // namespace larkpin::platform
