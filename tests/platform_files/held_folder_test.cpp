/*
 * Checks that a folder once opened stays the one acted on, even after its name is given to a link,
 * to another folder or to nothing. Most tests open "cap", let swap_folder move it to "moved" and
 * put something else at the old name, then work through the held folder. They look for the results
 * under "moved" and for an untouched "elsewhere", where a call led by the name would have ended
 * up. Others use FolderRoot::not_held, which goes by the path at the time of the call, to check
 * which names are refused and with what errno.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/linux/files/posix_file_system.h"

namespace larkpin::platform {
namespace {

namespace fs = std::filesystem;

// Reads by path, apart from the file system under test, so it can confirm what really reached the
// disk. A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Does a single read of at most 256 bytes, which is enough for the short texts used here. A failed
// read gives an empty string, so the caller's comparison fails.
std::string read_through(ReadableFile& file) {
  std::string text(256, '\0');
  auto n = file.read(std::span<char>(text.data(), text.size()));
  return n ? text.substr(0, *n) : std::string();
}

// The assertions return from this helper alone; the calling test goes on and is marked as failed.
void write_through(WritableFile& file, const std::string& bytes) {
  auto written = file.write(std::span<const char>(bytes.data(), bytes.size()));
  ASSERT_TRUE(written);
  ASSERT_EQ(*written, bytes.size());
  ASSERT_TRUE(file.sync_data());
}

class HeldFolders : public ::testing::Test {
 protected:
  HeldFolders() {
    std::string pattern = (fs::temp_directory_path() / "larkpin-held-XXXXXX").string();
    // mkdtemp writes the final name into pattern, which is why pattern is read again after the
    // call.
    root_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    fs::create_directories(root_ / "cap" / "assets");
    write_file(root_ / "cap" / "journal.jsonl", "one\n");
    fs::create_directories(root_ / "elsewhere");
  }
  ~HeldFolders() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // What another program may put at the folder's name once it was moved.
  void swap_folder(const std::function<void(const fs::path&)>& put_at_name) {
    // A rename changes the name but not the folder, so a descriptor opened earlier still refers to
    // it. The move has to come first, because it frees the name for whatever put_at_name creates.
    fs::rename(root_ / "cap", root_ / "moved");
    put_at_name(root_ / "cap");
  }

  PosixFileSystem files_;
  fs::path root_;
};

// One thing that may stand at the old name after the move; put receives that name and the folder a
// link could lead to.
struct Swap {
  const char* what;
  std::function<void(const fs::path& name, const fs::path& elsewhere)> put;
};

// The three cases tell apart following a link, reaching a new folder of the same shape, and
// needing the name to exist at all.
const Swap kSwaps[] = {
    {"a link to a folder elsewhere", [](const fs::path& name, const fs::path& elsewhere) {
       fs::create_directory_symlink(elsewhere, name);
     }},
    {"a fresh folder", [](const fs::path& name, const fs::path&) { fs::create_directories(name / "assets"); }},
    {"nothing", [](const fs::path&, const fs::path&) {}},
};

// Runs a writer, a rename, a reader, a kind query, a listing and a removal through one held folder
// after its name has changed hands. The steps depend on one another: the file created is renamed,
// then found, listed and removed.
TEST_F(HeldFolders, EveryCallBeneathAHeldFolderActsOnTheFolderOpenedWhateverItsNameLeadsTo) {
  for (const Swap& swap : kSwaps) {
    SCOPED_TRACE(swap.what);
    // The previous round left "moved" and perhaps a replacement "cap" behind, and a rename onto
    // leftovers could fail. The whole root is removed and built again; a link in it is deleted
    // without touching its target.
    fs::remove_all(root_);
    fs::create_directories(root_ / "cap" / "assets");
    fs::create_directories(root_ / "elsewhere");
    write_file(root_ / "cap" / "journal.jsonl", "one\n");
    // The folder must be opened before the swap, since afterwards the name leads elsewhere or
    // nowhere.
    auto held = files_.open_folder(root_ / "cap");
    ASSERT_TRUE(held) << held.error().text();
    EXPECT_EQ(held->path, root_ / "cap");

    swap_folder([&](const fs::path& name) { swap.put(name, root_ / "elsewhere"); });

    auto journal = files_.open_for_writing_beneath(*held, "journal.jsonl", WriteMode::AppendSoleName);
    ASSERT_TRUE(journal) << journal.error().text();
    write_through(**journal, "two\n");
    // Lets go of the writer before the journal is read back below.
    journal->reset();
    auto png = files_.open_for_writing_beneath(*held, "assets/a.png.tmp", WriteMode::CreateNew);
    ASSERT_TRUE(png) << png.error().text();
    png->reset();
    ASSERT_TRUE(files_.rename_replacing_beneath(*held, "assets/a.png.tmp", "assets/a.png"));
    auto reader = files_.open_for_reading_beneath(*held, "journal.jsonl", LinkPolicy::Refuse);
    ASSERT_TRUE(reader) << reader.error().text();
    EXPECT_EQ(read_through(**reader), "one\ntwo\n");
    EXPECT_EQ(files_.entry_kind_beneath(*held, "assets/a.png"), EntryKind::RegularFile);
    auto listed = files_.list_directory_beneath(*held, "assets");
    ASSERT_TRUE(listed) << listed.error().text();
    // A single entry shows both that the new name is there and that the temporary one is gone.
    EXPECT_EQ(*listed, (std::vector<DirectoryEntry>{{"a.png", EntryKind::RegularFile}}));
    EXPECT_EQ(files_.remove_beneath(*held, "assets/a.png", EntryKind::RegularFile), RemovalOutcome::Removed);

    // Looks by path at the place the folder was moved to, so the result does not rest on the calls
    // being tested.
    EXPECT_EQ(read_file(root_ / "moved" / "journal.jsonl"), "one\ntwo\n");
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
    // symlink_status looks at the name itself. A link is left out, as its target was checked just
    // above, and so is a missing name; the fresh folder remains, and it must hold no journal and
    // an empty "assets".
    if (fs::exists(fs::symlink_status(root_ / "cap")) && !fs::is_symlink(fs::symlink_status(root_ / "cap"))) {
      EXPECT_FALSE(fs::exists(root_ / "cap" / "journal.jsonl"));
      EXPECT_TRUE(fs::is_empty(root_ / "cap" / "assets"));
    }
  }
}

// An empty relative name stands for the folder itself. Its removal has to go by a name in the
// parent, so that name must still lead to the folder that was opened.
TEST_F(HeldFolders, AFolderGoesOnlyWhileItsNameStillHoldsTheFolderOpened) {
  // The folder is emptied first, so that its content cannot be what stops a removal.
  fs::remove(root_ / "cap" / "journal.jsonl");
  fs::remove(root_ / "cap" / "assets");
  auto held = files_.open_folder(root_ / "cap");
  ASSERT_TRUE(held);
  swap_folder([](const fs::path& name) { fs::create_directory(name); });
  // "cap" is now a different, equally empty folder, so it is left alone although it could be
  // removed.
  EXPECT_EQ(files_.remove_beneath(*held, "", EntryKind::Directory), RemovalOutcome::LeftAlone);
  EXPECT_TRUE(fs::is_directory(root_ / "cap"));

  // Opened again under its present name, the same folder matches that name and can go.
  auto moved = files_.open_folder(root_ / "moved");
  ASSERT_TRUE(moved);
  EXPECT_EQ(files_.remove_beneath(*moved, "", EntryKind::Directory), RemovalOutcome::Removed);
  EXPECT_FALSE(fs::exists(root_ / "moved"));
  // A folder given by its path alone is the one its path names at the call.
  EXPECT_EQ(files_.remove_beneath(FolderRoot::not_held(root_ / "cap"), "", EntryKind::Directory), RemovalOutcome::Removed);
  EXPECT_FALSE(fs::exists(root_ / "cap"));
  // The same call a second time finds no such name and answers Missing, which is an outcome and
  // not an error.
  EXPECT_EQ(files_.remove_beneath(FolderRoot::not_held(root_ / "cap"), "", EntryKind::Directory), RemovalOutcome::Missing);
  // A root given as one bare name, with no folder before it, is an error and not a Missing.
  EXPECT_EQ(files_.remove_beneath(FolderRoot::not_held(fs::path("cap")), "", EntryKind::Directory).error().os_code, EINVAL);
}

TEST_F(HeldFolders, AFolderThatCannotBeOpenedIsNoHeldFolder) {
  EXPECT_EQ(files_.open_folder(root_ / "none").error().os_code, ENOENT);
  EXPECT_EQ(files_.open_folder(root_ / "cap" / "journal.jsonl").error().os_code, ENOTDIR);
}

TEST_F(HeldFolders, ReadingAProgramsOwnFileFollowsNoLinkInAnyName) {
  write_file(root_ / "elsewhere" / "manifest-v1.json", "outside");
  write_file(root_ / "cap" / "assets" / "a.png", "inside");
  fs::create_symlink(root_ / "elsewhere" / "manifest-v1.json", root_ / "cap" / "manifest-v1.json");
  // A relative link is resolved from the folder it stands in, so this one leads to
  // cap/assets/a.png. It is refused although it never leaves the folder.
  fs::create_symlink("assets/a.png", root_ / "cap" / "inner-link.png");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "cap" / "linked");
  struct Case {
    const char* relative;
    int os_code;  // 0: opened
  };
  // ELOOP stands for a link met at the last name or on the way, EXDEV for a path that climbs out
  // of the folder.
  for (const Case& c : {Case{"assets/a.png", 0}, Case{"manifest-v1.json", ELOOP}, Case{"inner-link.png", ELOOP},
                        Case{"linked/manifest-v1.json", ELOOP}, Case{"../elsewhere/manifest-v1.json", EXDEV},
                        Case{"missing.json", ENOENT}}) {
    SCOPED_TRACE(c.relative);
    auto file = files_.open_for_reading_beneath(FolderRoot::not_held(root_ / "cap"), c.relative, LinkPolicy::Refuse);
    if (c.os_code == 0) {
      ASSERT_TRUE(file) << file.error().text();
      EXPECT_EQ(read_through(**file), "inside");
    } else {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error().os_code, c.os_code);
    }
  }
}

// A hard link is an ordinary second name for the same file, so refusing symbolic links does not
// stop a write through it. AppendSoleName has to refuse it by itself, and does so with the same
// ELOOP.
TEST_F(HeldFolders, AJournalWithASecondNameReceivesNothing) {
  const fs::path outside = root_ / "elsewhere" / "thesis.txt";
  write_file(outside, "mine\n");
  fs::remove(root_ / "cap" / "journal.jsonl");
  fs::create_hard_link(outside, root_ / "cap" / "journal.jsonl");

  auto refused = files_.open_for_writing_beneath(FolderRoot::not_held(root_ / "cap"), "journal.jsonl", WriteMode::AppendSoleName);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().os_code, ELOOP);
  EXPECT_EQ(read_file(outside), "mine\n");
  // A plain append still reaches it, which is why the journal never uses one.
  EXPECT_TRUE(files_.open_for_writing_beneath(FolderRoot::not_held(root_ / "cap"), "journal.jsonl", WriteMode::Append));

  // Takes away just this name; the file lives on as thesis.txt, and the next open creates a new
  // one.
  fs::remove(root_ / "cap" / "journal.jsonl");
  auto created = files_.open_for_writing_beneath(FolderRoot::not_held(root_ / "cap"), "journal.jsonl", WriteMode::AppendSoleName);
  ASSERT_TRUE(created) << created.error().text();
  write_through(**created, "one\n");
  created->reset();
  // The file now exists with one name, so the mode opens it and adds to its end instead of
  // refusing or truncating.
  auto again = files_.open_for_writing_beneath(FolderRoot::not_held(root_ / "cap"), "journal.jsonl", WriteMode::AppendSoleName);
  ASSERT_TRUE(again) << again.error().text();
  write_through(**again, "two\n");
  EXPECT_EQ(read_file(root_ / "cap" / "journal.jsonl"), "one\ntwo\n");
}

// A path is no held folder: a folder is held by the file system that opened
// it, or named as one reached by its name where it is named.
static_assert(!std::is_convertible_v<fs::path, FolderRoot>);
static_assert(!std::is_convertible_v<std::string, FolderRoot>);
static_assert(!std::is_convertible_v<const char*, FolderRoot>);
// Joining a name keeps the folder and the relative part side by side. Were the result a plain
// path, the hold on the folder would be lost.
static_assert(std::is_same_v<decltype(std::declval<const FolderRoot&>() / "assets"), PathBeneath>);
static_assert(std::is_same_v<decltype(std::declval<const PathBeneath&>() / "a.png"), PathBeneath>);

TEST_F(HeldFolders, ANameMadeBeneathAHeldFolderStillActsOnTheFolderOpened) {
  auto held = files_.open_folder(root_ / "cap");
  ASSERT_TRUE(held);
  const PathBeneath png = *held / "assets" / "a.png";
  // whole() joins the folder's path and the relative name as text, and that text goes stale once
  // the folder is moved.
  EXPECT_EQ(png.whole(), root_ / "cap" / "assets" / "a.png");
  swap_folder([&](const fs::path& name) { fs::create_directory_symlink(root_ / "elsewhere", name); });

  // The two parts are passed separately on purpose: opening whole() would now go through the link
  // into "elsewhere".
  auto file = files_.open_for_writing_beneath(png.folder, png.relative, WriteMode::CreateNew);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_TRUE(fs::is_regular_file(root_ / "moved" / "assets" / "a.png"));
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(HeldFolders, AFolderOpenedBeneathAnotherIsHeldAndNeverReachedThroughALink) {
  fs::create_directory_symlink(root_ / "cap", root_ / "shortcut");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "cap" / "linked");
  struct Case {
    const char* relative;
    int os_code;  // 0: opened
  };
  const FolderRoot root = FolderRoot::not_held(root_);
  for (const Case& c : {Case{"cap", 0}, Case{"cap/assets", 0}, Case{"shortcut", ELOOP}, Case{"shortcut/assets", ELOOP},
                        Case{"cap/linked", ELOOP}, Case{"cap/journal.jsonl", ENOTDIR}, Case{"none", ENOENT},
                        Case{"../x", EXDEV}}) {
    SCOPED_TRACE(c.relative);
    // The root is named by its path alone, yet the folder opened beneath it comes back held.
    auto opened = files_.open_folder_beneath(root, c.relative);
    if (c.os_code != 0) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().os_code, c.os_code);
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->path, root_ / c.relative);
    EXPECT_TRUE(opened->held);
  }

  auto held = files_.open_folder_beneath(root, "cap");
  ASSERT_TRUE(held);
  swap_folder([&](const fs::path& name) { fs::create_directory_symlink(root_ / "elsewhere", name); });
  EXPECT_EQ(files_.entry_kind_beneath(*held, "journal.jsonl"), EntryKind::RegularFile);
  // path_now gives the name the folder has at this moment, "moved", although it was opened as
  // "cap".
  EXPECT_EQ(files_.path_now(*held), root_ / "moved");
}

TEST_F(HeldFolders, AFolderIsMadeBeneathTheHeldOneAndNeverThroughALink) {
  auto held = files_.open_folder(root_ / "cap");
  ASSERT_TRUE(held);
  // From here on the held folder is "moved", and creating by the old name would write into
  // "elsewhere".
  swap_folder([&](const fs::path& name) { fs::create_directory_symlink(root_ / "elsewhere", name); });
  const fs::path moved = root_ / "moved";
  fs::create_directory_symlink(root_ / "elsewhere", moved / "linked");
  write_file(moved / "file", "mine");
  struct Case {
    const char* relative;
    int os_code;  // 0: made, or a folder already there
  };
  // The order matters: "clips" is made, then found already there, then used as the parent of
  // "clips/inner". A missing parent is not made along the way, so "none/inner" gives ENOENT.
  for (const Case& c : {Case{"clips", 0}, Case{"clips", 0}, Case{"assets", 0}, Case{"clips/inner", 0},
                        Case{"linked", ELOOP}, Case{"linked/inner", ELOOP}, Case{"file", EEXIST},
                        Case{"none/inner", ENOENT}, Case{"../x", EXDEV}}) {
    SCOPED_TRACE(c.relative);
    auto made = files_.create_directory_beneath(*held, c.relative);
    if (c.os_code != 0) {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().os_code, c.os_code);
      continue;
    }
    ASSERT_TRUE(made) << made.error().text();
    // symlink_status keeps a link to a folder from passing as a folder that was made.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(moved / c.relative)));
    EXPECT_TRUE(files_.sync_directory_beneath(*held, c.relative));
  }
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  EXPECT_TRUE(fs::is_symlink(moved / "linked"));
  EXPECT_EQ(read_file(moved / "file"), "mine");
  EXPECT_EQ(files_.sync_directory_beneath(*held, "linked").error().os_code, ELOOP);
  // The held folder lies directly in root_, so "../x" would have appeared here.
  EXPECT_FALSE(fs::exists(root_ / "x"));
}

}  // namespace
}  // namespace larkpin::platform
