// What each command that reads or writes a file answers when something other
// than a readable regular file stands under the name: a folder, a FIFO, a
// device, a link to a folder, nothing, a file it may not read, or one far
// longer than any the program writes; and a path argument holding a NUL.
// Every case gets its answer; none blocks.

#include <sys/stat.h>

#include <cerrno>

#include "commands_harness.h"

namespace larkpin::testing {
namespace {

namespace fs = std::filesystem;

std::string local_io_failed(const std::string& message) {
  return R"({"code":"local_io_failed","message":)" + json_string(message) + R"(,"retryable":true})";
}
std::string payload(const char* key, const fs::path& path) {
  return std::string("{\"") + key + "\":" + json_string(path.native()) + "}";
}

const std::string kRevealMissing =
    R"({"code":"capture_failed","message":"저장된 캡처 파일을 찾을 수 없습니다.","recovery":"none"})";
const std::string kNotWritable = R"({"code":"invalid_capture_root","message":"이 폴더에 저장할 권한이 없습니다."})";

// An entry planted under the name a command reads.
struct Entry {
  const char* name;
  void (*plant)(const fs::path& at, const fs::path& elsewhere);
  std::optional<int> open_os_code;  // a fault of the file system double: test runs are root
  std::string read_failure;
  bool regular_file;  // what reveal_capture looks for
  // A capture's own file is read with no link in its name: what a link gives there.
  std::string capture_file_failure = "";
};

const std::string kLinkRefused = "Too many levels of symbolic links (os error 40)";

const Entry kEntries[] = {
    {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directories(at); }, {},
     "Is a directory (os error 21)", false},
    {"a FIFO", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }, {},
     "not a regular file: named pipe", false},
    {"/dev/zero through a link", [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); }, {},
     "not a regular file: character device", false, kLinkRefused},
    {"a link to a folder",
     [](const fs::path& at, const fs::path& elsewhere) {
       fs::create_directories(elsewhere);
       fs::create_symlink(elsewhere, at);
     },
     {}, "Is a directory (os error 21)", false, kLinkRefused},
    {"nothing", [](const fs::path&, const fs::path&) {}, {}, "No such file or directory (os error 2)", false},
    {"a file without read permission", [](const fs::path& at, const fs::path&) { write_file(at, "{}"); }, EACCES,
     "Permission denied (os error 13)", true},
    // Sparse, so it costs the disk nothing; reading it whole took seconds.
    {"a 200 MB file",
     [](const fs::path& at, const fs::path&) {
       write_file(at, "[");
       fs::resize_file(at, 200'000'000);
     },
     {}, "File too large (os error 27)", true},
};

TEST(FileFaults, EachReaderAnswersForWhatStandsInPlaceOfItsFile) {
  for (const Entry& e : kEntries) {
    Harness h;
    fs::path folder = h.data_dir / "capture";
    fs::create_directories(folder);
    e.plant(folder / "clips.json", h.data_dir / "elsewhere-1");
    e.plant(folder / "manifest-v1.json", h.data_dir / "elsewhere-2");
    e.plant(h.settings_file(), h.data_dir / "elsewhere-3");
    h.files.faults.open_for_reading_os_code = e.open_os_code;

    h.settings->load(*h.app);
    EXPECT_EQ(h.settings->stored(), StoredSettings{}) << e.name;
    EXPECT_EQ(h.call("session_clips", payload("directory", folder)), (page_bridge::Answer{true, "[]"})) << e.name;
    const std::string& manifest_failure = e.capture_file_failure.empty() ? e.read_failure : e.capture_file_failure;
    EXPECT_EQ(h.call("read_capture_manifest", payload("directory", folder)),
              (page_bridge::Answer{false, local_io_failed(manifest_failure)}))
        << e.name;
    h.shell.queue_dialog_answers({folder.string()});
    EXPECT_EQ(h.call("open_saved_capture"), (page_bridge::Answer{false, local_io_failed(manifest_failure)})) << e.name;
    page_bridge::Answer revealed = h.call("reveal_capture", payload("path", folder / "manifest-v1.json"));
    EXPECT_EQ(revealed.ok, e.regular_file) << e.name << ": " << revealed.json;
    if (!e.regular_file) {
      EXPECT_EQ(revealed.json, kRevealMissing) << e.name;
    }
    // Still answering.
    EXPECT_TRUE(h.call("desktop_settings").ok) << e.name;
  }
}

TEST(FileFaults, ACapturesOwnFilesAreNeverReadThroughALink) {
  Harness h;
  // Readable files elsewhere, which a link would pass off as the capture's own.
  const fs::path elsewhere = h.data_dir / "elsewhere";
  write_file(elsewhere / "manifest-v1.json", R"({"projectId":"someone-elses"})");
  write_file(elsewhere / "clips.json",
             R"([{"endMs":900,"fileName":"clip-0001-click.mp4","index":1,"kind":"click","startMs":0,"stepCount":1}])");
  const fs::path folder = h.data_dir / "capture";
  fs::create_directories(folder);
  fs::create_symlink(elsewhere / "manifest-v1.json", folder / "manifest-v1.json");
  fs::create_symlink(elsewhere / "clips.json", folder / "clips.json");

  EXPECT_EQ(h.call("session_clips", payload("directory", folder)), (page_bridge::Answer{true, "[]"}));
  EXPECT_NE(h.call("session_clips", payload("directory", elsewhere)).json, "[]");  // a list that reads
  EXPECT_EQ(h.call("read_capture_manifest", payload("directory", folder)),
            (page_bridge::Answer{false, local_io_failed(kLinkRefused)}));
  h.shell.queue_dialog_answers({folder.string()});
  EXPECT_EQ(h.call("open_saved_capture"), (page_bridge::Answer{false, local_io_failed(kLinkRefused)}));
  // The folder itself may still be given through a link, as a picked folder often is.
  fs::remove(folder / "manifest-v1.json");
  write_file(folder / "manifest-v1.json", R"({"projectId":"mine"})");
  fs::create_directory_symlink(folder, h.data_dir / "linked-capture");
  EXPECT_EQ(h.call("read_capture_manifest", payload("directory", h.data_dir / "linked-capture")),
            (page_bridge::Answer{true, R"({"projectId":"mine"})"}));
}

// An entry planted under the name a command writes first: settings.json.tmp
// for a settings save, the probe file for set_capture_root. A link there is
// removed unfollowed; what the program did not make stays and is named.
struct Planted {
  const char* name;
  void (*plant)(const fs::path& at, const fs::path& victim);
  std::optional<int> open_os_code;
  std::string save_failure;  // the system's text; empty: the save succeeds
  bool names_entry;          // the entry is in the way until it is moved, and the failure says where
};

const Planted kPlanted[] = {
    {"nothing", [](const fs::path&, const fs::path&) {}, {}, "", false},
    {"a file left by a crash", [](const fs::path& at, const fs::path&) { write_file(at, std::string(9000, 'x')); }, {},
     "", false},
    {"a link to another file", [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); }, {},
     "", false},
    {"a dangling link", [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim.string() + "-none", at); },
     {}, "", false},
    {"a FIFO", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }, {}, "File exists (os error 17)",
     true},
    {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directories(at); }, {},
     "File exists (os error 17)", true},
    {"a folder without write permission", [](const fs::path&, const fs::path&) {}, EACCES,
     "Permission denied (os error 13)", false},
};

TEST(FileFaults, EachWriterAnswersForWhatStandsUnderItsTemporaryName) {
  for (const Planted& p : kPlanted) {
    Harness h;
    fs::path victim = h.data_dir / "victim";
    write_file(victim, "keep");
    fs::create_directories(h.data_dir);
    const fs::path temporary = h.data_dir / "settings.json.tmp";
    p.plant(temporary, victim);
    fs::path root = h.data_dir / "root";
    fs::create_directories(root);
    const fs::path probe = root / ".larkpin-write-test";
    p.plant(probe, victim);
    h.files.faults.open_for_writing_os_code = p.open_os_code;

    page_bridge::Answer saved = h.call("set_clip_length", R"({"length":"long"})");
    if (p.save_failure.empty()) {
      EXPECT_TRUE(saved.ok) << p.name << ": " << saved.json;
      EXPECT_NE(read_file(h.settings_file()).find(R"("clipLength": "long")"), std::string::npos) << p.name;
    } else {
      const std::string message = p.names_entry ? temporary.string() + ": " + p.save_failure : p.save_failure;
      EXPECT_EQ(saved, (page_bridge::Answer{false, R"({"code":"settings_io_failed","message":)" +
                                                       json_string(message) + "}"}))
          << p.name;
      EXPECT_FALSE(fs::exists(h.settings_file())) << p.name;
      // The new value stays in memory all the same.
      EXPECT_NE(h.call("desktop_settings").json.find(R"("clipLength":"long")"), std::string::npos) << p.name;
    }
    page_bridge::Answer probed = h.call("set_capture_root", payload("root", root));
    EXPECT_EQ(probed.ok, p.save_failure.empty()) << p.name << ": " << probed.json;
    if (!probed.ok) {
      EXPECT_EQ(probed.json, kNotWritable) << p.name;
    }
    EXPECT_EQ(read_file(victim), "keep") << p.name;
    EXPECT_FALSE(fs::exists(victim.string() + "-none")) << p.name;
    EXPECT_TRUE(h.call("desktop_settings").ok) << p.name;

    if (!p.names_entry) continue;
    EXPECT_TRUE(fs::exists(fs::symlink_status(temporary))) << p.name << " stays as it was";
    fs::remove_all(temporary);
    fs::remove_all(probe);
    EXPECT_TRUE(h.call("set_clip_length", R"({"length":"long"})").ok) << p.name << " moved away";
    EXPECT_NE(read_file(h.settings_file()).find(R"("clipLength": "long")"), std::string::npos) << p.name;
    EXPECT_TRUE(h.call("set_capture_root", payload("root", root)).ok) << p.name << " moved away";
  }
}

TEST(FileFaults, ASettingsSaveIsSyncedAndAFailedOneLeavesTheOldFileAndNoTemporary) {
  Harness h;
  ASSERT_TRUE(h.call("set_clip_length", R"({"length":"long"})").ok);
  EXPECT_GE(h.files.sync_calls, 1u);
  const std::string saved = read_file(h.settings_file());

  h.files.faults.sync_os_code = EIO;
  EXPECT_EQ(h.call("set_clip_length", R"({"length":"short"})"),
            (page_bridge::Answer{false, R"j({"code":"settings_io_failed","message":"Input/output error (os error 5)"})j"}));
  EXPECT_EQ(read_file(h.settings_file()), saved);
  EXPECT_FALSE(fs::exists(h.data_dir / "settings.json.tmp"));

  h.files.faults = {};
  h.files.faults.create_directories_os_code = EROFS;
  EXPECT_EQ(h.call("set_clip_length", R"({"length":"short"})"),
            (page_bridge::Answer{false, R"j({"code":"settings_io_failed","message":"Read-only file system (os error 30)"})j"}));
}

TEST(FileFaults, APathArgumentHoldingANulIsRefusedBeforeAnyFileIsTouched) {
  Harness h;
  // Cut at the NUL this names a readable manifest and a revealable file.
  fs::path folder = h.data_dir / "plain";
  write_file(folder / "manifest-v1.json", "{}");
  write_file(folder / "clips.json", "[]");
  const std::string cut = folder.native() + std::string(1, '\0') + "/elsewhere";
  const std::string file_cut = (folder / "manifest-v1.json").native() + std::string(1, '\0') + ".png";
  struct Case {
    const char* command;
    const char* key;
    std::string path;
  };
  const Case cases[] = {
      {"read_capture_manifest", "directory", cut},
      {"session_clips", "directory", cut},
      {"reveal_capture", "path", file_cut},
      {"set_capture_root", "root", cut},
      {"inspect_video_capture", "directory", cut},
  };
  for (const Case& c : cases) {
    std::string args = std::string("{\"") + c.key + "\":" + json_string(c.path) + "}";
    EXPECT_EQ(h.call(c.command, args),
              (page_bridge::Answer{false, json_string(std::string("invalid args `") + c.key + "` for command `" +
                                                      c.command + "`: path contains a NUL character")}))
        << c.command;
  }
  EXPECT_TRUE(h.shell.revealed_paths().empty());
  EXPECT_TRUE(h.settings->stored().capture_root == std::nullopt);
  EXPECT_FALSE(fs::exists(h.settings_file()));

  // A picked folder is no argument; the file layer refuses it the same way.
  h.shell.queue_dialog_answers({cut});
  EXPECT_EQ(h.call("open_saved_capture"),
            (page_bridge::Answer{false, local_io_failed("file name contained an unexpected NUL byte")}));
}

// A relative folder would be taken from wherever the program was started,
// and an upload that deletes its capture would delete there.
TEST(FileFaults, ARelativeCaptureFolderIsRefusedBeforeAnyFileIsTouched) {
  Harness h;
  fs::path work = h.data_dir / "work";
  write_file(work / "captures" / "one" / "manifest-v1.json", "{}");
  write_file(work / "manifest-v1.json", "{}");
  write_file(work / "clips.json", "[]");
  struct WorkingFolder {
    fs::path before = fs::current_path();
    explicit WorkingFolder(const fs::path& to) { fs::current_path(to); }
    ~WorkingFolder() { fs::current_path(before); }
  } in_work(work);

  struct Case {
    const char* command;
    const char* other_args;
  };
  const Case cases[] = {
      {"read_capture_manifest", ""},
      {"session_clips", ""},
      {"inspect_video_capture", ""},
      {"upload_capture_to_cloud", R"(,"commands":{"projectId":"p","project":null,"assets":[],"steps":[]})"},
      {"upload_video_capture_to_cloud", R"(,"allowPartial":true)"},
  };
  for (const Case& c : cases) {
    for (const char* folder : {".", "", "captures/one", "../work", "./captures/one/"}) {
      std::string args = std::string("{\"directory\":") + json_string(folder) + c.other_args + "}";
      EXPECT_EQ(h.call(c.command, args),
                (page_bridge::Answer{false, json_string(std::string("invalid args `directory` for command `") + c.command +
                                                        "`: capture folder must be an absolute path")}))
          << c.command << " " << folder;
    }
  }
  for (const std::string& call : h.cloud->log.calls()) {
    EXPECT_FALSE(call.starts_with("upload") || call.starts_with("inspect")) << call;
  }
  EXPECT_TRUE(fs::exists(work / "captures" / "one" / "manifest-v1.json"));
}

}  // namespace
}  // namespace larkpin::testing
