// The settings store: settings.json bytes after each setter, the loading
// rules (one bad value resets all six), the view, and set_capture_root's
// refusals and write probe; choosing video mode readies the video media.

#include <sys/stat.h>

#include <thread>

#include "commands_harness.h"

namespace larkpin::testing {
namespace {

// Builds the whole expected settings.json, so a change in key order, indentation or a trailing
// newline fails the byte comparison. audio, root and del go in as raw JSON, so the caller passes
// null or an already quoted path for root; mode, length and delay get their quotes here.
std::string file_text(const char* mode, const char* audio, const std::string& root, const char* length,
                      const char* del, const char* delay) {
  return std::string("{\n  \"captureMode\": \"") + mode + "\",\n  \"captureAudio\": " + audio +
         ",\n  \"captureRoot\": " + root + ",\n  \"clipLength\": \"" + length + "\",\n  \"deleteAfterUpload\": " + del +
         ",\n  \"startDelay\": \"" + delay + "\"\n}";
}

// The steps share one Harness and build on each other: once captureMode is video, each later
// expected file repeats it. Reordering, adding or dropping a step means updating the expected text
// of those after it.
TEST(Settings, FileBytesAfterEachSetter) {
  Harness h;
  EXPECT_FALSE(std::filesystem::exists(h.settings_file()));
  struct Step {
    const char* command;
    const char* payload;
    std::string file;
  };
  const std::string root = (h.data_dir / "chosen").string();
  // The setter refuses a folder that does not exist, so the chosen one is made first.
  std::filesystem::create_directories(root);
  const Step steps[] = {
      {"set_capture_mode", R"({"mode":"video"})", file_text("video", "true", "null", "normal", "true", "none")},
      {"set_capture_audio", R"({"enabled":false})", file_text("video", "false", "null", "normal", "true", "none")},
      {"set_clip_length", R"({"length":"long"})", file_text("video", "false", "null", "long", "true", "none")},
      {"set_start_delay", R"({"delay":"three"})", file_text("video", "false", "null", "long", "true", "three")},
      {"set_delete_after_upload", R"({"value":false})", file_text("video", "false", "null", "long", "false", "three")},
      {"set_capture_root", nullptr, file_text("video", "false", json_string(root), "long", "false", "three")},
      {"set_capture_root", R"({"root":null})", file_text("video", "false", "null", "long", "false", "three")},
  };
  for (const Step& s : steps) {
    // A null payload marks the step whose root is known only at run time; its JSON is put together
    // here from the chosen folder.
    std::string payload = s.payload ? s.payload : "{\"root\":" + json_string(root) + "}";
    page_bridge::Answer a = h.call(s.command, payload);
    // Stops at the first refused step, because the files expected afterwards assume that its value
    // was stored.
    ASSERT_TRUE(a.ok) << s.command << " " << a.json;
    EXPECT_EQ(read_file(h.settings_file()), s.file) << s.command;
  }
  // The temporary name next to settings.json must be gone once the setters have succeeded.
  EXPECT_FALSE(std::filesystem::exists(h.data_dir / "settings.json.tmp"));
}

TEST(Settings, ViewShowsEffectiveAndDefaultRoots) {
  Harness h;
  const std::string def = (h.data_dir / "captures").string();
  page_bridge::Answer a = h.call("desktop_settings");
  // With no root stored, the view fills captureRoot with the default folder instead of the null
  // that the file holds. defaultCaptureRoot and isDefaultRoot appear in the view alone and are not
  // saved.
  EXPECT_EQ(a.json, R"({"captureMode":"still","captureAudio":true,"captureRoot":)" + json_string(def) +
                        R"(,"clipLength":"normal","defaultCaptureRoot":)" + json_string(def) +
                        R"(,"deleteAfterUpload":true,"isDefaultRoot":true,"startDelay":"none"})");
  auto folder = h.data_dir / "elsewhere";
  std::filesystem::create_directories(folder);
  a = h.call("set_capture_root", "{\"root\":" + json_string(folder.string()) + "}");
  ASSERT_TRUE(a.ok) << a.json;
  // A chosen folder is not used directly: captures go to its "captures" subfolder, so choosing
  // elsewhere shows elsewhere/captures.
  EXPECT_NE(a.json.find("\"captureRoot\":" + json_string((folder / "captures").string())), std::string::npos);
  EXPECT_NE(a.json.find("\"isDefaultRoot\":false"), std::string::npos);
  // The setter tests the folder by creating a file of this name, which must not stay behind.
  EXPECT_FALSE(std::filesystem::exists(folder / ".larkpin-write-test"));
  EXPECT_EQ(*h.settings->effective_capture_root(*h.app), folder / "captures");
}

// One settings.json text and the complete record that loading it must give. Comparing whole
// records also checks that settings the text leaves out have their defaults.
struct LoadCase {
  const char* name;
  const char* text;
  StoredSettings expected;
};

// Starts from the default record and lets f change it, so a case names just the settings that
// differ from the defaults.
StoredSettings with(std::function<void(StoredSettings&)> f) {
  StoredSettings s;
  f(s);
  return s;
}

TEST(Settings, LoadingRules) {
  const StoredSettings defaults;
  // The first seven texts are accepted, the rest reset everything. Most of the rejected ones also
  // hold a valid "long": with a captureMode of "Video" beside it, clip_length must come back as
  // the default normal, which tells a full reset from skipping the bad value alone.
  const LoadCase cases[] = {
      {"only clip length", R"({"clipLength":"long"})", with([](auto& s) { s.clip_length = ClipLength::Long; })},
      {"word in an object", R"({"startDelay":{"five":null}})", with([](auto& s) { s.start_delay = StartDelay::Five; })},
      {"extra key skipped", R"({"captureAudio":false,"theme":[1,{"x":2}]})", with([](auto& s) { s.capture_audio = false; })},
      {"root kept", R"({"captureRoot":"/no/such/folder"})", with([](auto& s) { s.capture_root = "/no/such/folder"; })},
      {"absolute root kept as written", R"({"captureRoot":"/no/./such/folder/"})",
       with([](auto& s) { s.capture_root = "/no/./such/folder/"; })},
      {"array form", R"(["video",false])", with([](auto& s) {
         // An array is read by position, in the key order of the file: mode, audio, root, length,
         // delete, delay. Two values set the first two and leave the other four at their defaults;
         // a seventh value is an error.
         s.capture_mode = CaptureMode::Video;
         s.capture_audio = false;
       })},
      {"surrounding whitespace", " \t\r\n{\"deleteAfterUpload\":false}\n ", with([](auto& s) { s.delete_after_upload = false; })},
      {"capital V", R"({"clipLength":"long","captureMode":"Video"})", defaults},
      {"null flag", R"({"clipLength":"long","captureAudio":null})", defaults},
      {"key twice", R"({"clipLength":"long","clipLength":"short"})", defaults},
      {"trailing character", R"({"clipLength":"long"}x)", defaults},
      {"byte order mark", "\xEF\xBB\xBF{\"clipLength\":\"long\"}", defaults},
      {"seventh array value", R"(["video",false,null,"long",true,"none",1])", defaults},
      {"not an object", R"("video")", defaults},
      {"root of the wrong type", R"({"clipLength":"long","captureRoot":5})", defaults},
      {"invalid UTF-8", "{\"captureRoot\":\"\xFF\"}", defaults},
      // The system would take the root only up to the NUL: another folder.
      {"root holding a NUL", R"({"clipLength":"long","captureRoot":"/tmp/a\u0000/b"})", defaults},
      {"empty file", "", defaults},
  };
  for (const LoadCase& c : cases) {
    // A new Harness for each case keeps the record loaded by one case from showing up in the next.
    Harness h;
    write_file(h.settings_file(), c.text);
    h.settings->load(*h.app);
    EXPECT_EQ(h.settings->stored(), c.expected) << c.name;
    // Holds for rejected texts too: the bad file stays on disk as it was until a setter saves.
    EXPECT_EQ(read_file(h.settings_file()), c.text) << c.name << ": loading never writes";
  }
}

TEST(Settings, ARootHoldingANulIsAnInvalidValue) {
  auto parsed = parse_stored_settings(R"({"captureRoot":"/tmp/a\u0000/b"})");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message, "path contains a NUL character");
}

TEST(Settings, RejectedFileIsReplacedByTheNextSetter) {
  Harness h;
  write_file(h.settings_file(), R"({"clipLength":"long","captureMode":"Video","extra":1})");
  h.settings->load(*h.app);
  ASSERT_TRUE(h.call("set_start_delay", R"({"delay":"five"})").ok);
  // A setter writes the full record from memory, and the rejected load left defaults there. So
  // "long" and the extra key are gone, and only the new delay differs from the defaults.
  EXPECT_EQ(read_file(h.settings_file()), file_text("still", "true", "null", "normal", "true", "five"));
}

TEST(Settings, ClipTiming) {
  Harness h;
  const std::pair<const char*, std::uint64_t> cases[] = {{"short", 800}, {"normal", 1600}, {"long", 2600}};
  for (auto [word, ms] : cases) {
    ASSERT_TRUE(h.call("set_clip_length", std::string("{\"length\":\"") + word + "\"}").ok);
    // The chosen word changes the second number alone; the first is 600 for all three lengths.
    EXPECT_EQ(h.settings->clip_timing(), (ClipTiming{600, ms})) << word;
  }
}

TEST(Settings, FailedSaveKeepsTheValueInMemory) {
  Harness h;
  // A folder where settings.json should be: the rename fails.
  std::filesystem::create_directories(h.settings_file() / "blocker");
  // The value is changed in memory before the save and not rolled back when the save fails. The
  // answer is therefore an error, while the view requested next already shows video.
  page_bridge::Answer a = h.call("set_capture_mode", R"({"mode":"video"})");
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.json.find(R"("code":"settings_io_failed")"), std::string::npos) << a.json;
  EXPECT_NE(a.json.find("(os error"), std::string::npos) << a.json;
  a = h.call("desktop_settings");
  EXPECT_NE(a.json.find(R"("captureMode":"video")"), std::string::npos);
}

// Holds each preload until the test lets it go.
struct HeldPreloader final : VideoMediaPreloader {
  // Guards started, released and thread. The one condition variable serves both directions:
  // preload tells the test that it has begun, and release tells preload that it may return.
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  bool released = false;
  std::thread::id thread;
  // Counts itself before blocking, so the test can see a preload that is still held. Waiting gives
  // up the mutex, which lets wait_started and release take it. released stays true once set, so a
  // later preload would pass straight through.
  void preload() override {
    std::unique_lock lock(mutex);
    ++started;
    thread = std::this_thread::get_id();
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  }
  // Gives up after five seconds and returns false, so a preload that never starts fails the test
  // instead of hanging it.
  bool wait_started(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return started >= count; });
  }
  // Sets the flag under the mutex, so the change cannot slip in between preload's check of it and
  // its going to sleep, which would lose the wake-up.
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST(Settings, ChoosingVideoModeReadiesTheVideoMediaWithoutTheAnswerWaitingForIt) {
  Harness h;
  auto media = std::make_shared<HeldPreloader>();
  h.app->states().manage<VideoMediaPreloader>(media);
  // Still mode must start no preload. A wrong start here would show up in the final count as 2.
  ASSERT_TRUE(h.call("set_capture_mode", R"({"mode":"still"})").ok);
  // The preloader stays blocked until release is called further down, so a setter that ran it on
  // this thread would never return from this call.
  page_bridge::Answer a = h.call("set_capture_mode", R"({"mode":"video"})");
  EXPECT_TRUE(a.ok) << a.json;
  EXPECT_NE(a.json.find(R"("captureMode":"video")"), std::string::npos) << a.json;
  ASSERT_TRUE(media->wait_started(1));
  // thread can be read without the lock: it was written under the mutex before wait_started saw
  // the count, and no further preload is expected to write it.
  EXPECT_NE(media->thread, std::this_thread::get_id());
  media->release();
  ASSERT_TRUE(h.call("set_capture_mode", R"({"mode":"still"})").ok);
  // That nothing starts cannot be waited for, so a wrongly started preload gets 100 ms to raise
  // the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard lock(media->mutex);
  EXPECT_EQ(media->started, 1);
}

TEST(Settings, UnresolvableDataFolderFailsTheView) {
  Harness h;
  // Declared before app, so it is destroyed after it and the pointer placed in the facilities
  // stays valid for as long as app exists.
  struct NoPaths final : platform::AppPathFacility {
    std::expected<std::filesystem::path, std::string> app_data_dir() override { return std::unexpected(std::string("unknown path")); }
  } none;
  // A copy of the harness's facilities with only the path lookup replaced, so the failure can come
  // from nothing else.
  ShellFacilities f = h.app->shell();
  f.paths = &none;
  App app(f, h.runtime);
  SettingsManager settings;
  auto view = settings.view(app);
  ASSERT_FALSE(view.has_value());
  // The lookup's own text becomes the message unchanged, under the code settings_io_failed.
  EXPECT_EQ(view.error(), (SettingsError{"settings_io_failed", "unknown path"}));
}

TEST(Settings, CaptureRootRefusals) {
  Harness h;
  auto file = h.data_dir / "a-file";
  write_file(file, "x");
  auto planted = h.data_dir / "planted";
  std::filesystem::create_directories(planted);
  auto victim = h.data_dir / "victim";
  write_file(victim, "keep");
  // The link has the name of the write probe and points at victim, so a probe that wrote through
  // it would change the text "keep".
  std::filesystem::create_symlink(victim, planted / ".larkpin-write-test");

  const std::string not_found =
      R"({"code":"invalid_capture_root","message":"폴더를 찾을 수 없습니다. 다른 위치를 골라 주세요."})";
  const std::string not_writable = R"({"code":"invalid_capture_root","message":"이 폴더에 저장할 권한이 없습니다."})";
  const std::string running = R"({"code":"capture_running","message":"녹화 중에는 저장 위치를 바꿀 수 없습니다."})";
  struct Case {
    std::string root;
    std::string expected;
  };
  // A plain file gets the same answer as a missing path. /proc/self is an existing folder in which
  // no file can be created, whatever the user's rights, so it passes the folder check and fails at
  // the write.
  const Case cases[] = {
      {file.string(), not_found},
      {(h.data_dir / "missing").string(), not_found},
      {"/proc/self", not_writable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h.call("set_capture_root", "{\"root\":" + json_string(c.root) + "}"), (page_bridge::Answer{false, c.expected})) << c.root;
  }

  // The smart and the device capture are set one at a time, which proves that either alone blocks
  // the change. A null root and a missing one need no folder check, so the refusal here comes from
  // the status alone.
  for (SessionStatus status : {SessionStatus::Recording, SessionStatus::Paused, SessionStatus::Finalizing}) {
    h.smart->current = sample_snapshot(status);
    EXPECT_EQ(h.call("set_capture_root", R"({"root":null})"), (page_bridge::Answer{false, running}));
    h.smart->current.reset();
    h.device->current = sample_snapshot(status);
    EXPECT_EQ(h.call("set_capture_root", R"({})"), (page_bridge::Answer{false, running}));
    h.device->current.reset();
  }
  // None of the refusals so far may have saved anything; this has to run before the accepted calls
  // below, which create the file.
  EXPECT_FALSE(std::filesystem::exists(h.settings_file()));
  // A session that is ready, completed or failed still has a snapshot, but it does not block the
  // change.
  for (SessionStatus status : {SessionStatus::Ready, SessionStatus::Completed, SessionStatus::Failed}) {
    h.smart->current = sample_snapshot(status);
    EXPECT_TRUE(h.call("set_capture_root", R"({"root":null})").ok);
  }

  // A link planted at the probe's name is removed, never followed.
  EXPECT_TRUE(h.call("set_capture_root", "{\"root\":" + json_string(planted.string()) + "}").ok);
  EXPECT_EQ(read_file(victim), "keep");
  // symlink_status looks at the name itself. Plain exists would follow a link, and one whose
  // target is gone would pass as removed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(planted / ".larkpin-write-test")));
}

// A relative root is taken from the folder the program runs in now and stored
// whole, so that the next start, wherever it runs from, saves to the same place.
TEST(Settings, RelativeRootIsStoredAsTheFolderItNamesNow) {
  Harness h;
  const auto base = h.data_dir / "work";
  std::filesystem::create_directories(base / "sub");
  // The working folder belongs to the whole process, so the old one is kept to be put back for the
  // tests that follow.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(base);
  // The folder as the system names it (the scratch folder may sit behind a link).
  const auto here = std::filesystem::current_path();
  struct Case {
    const char* root;
    std::filesystem::path stored;
  };
  // Dots and trailing slashes are dropped, so "sub/./" becomes here/sub, but ".." is kept: if sub
  // were a link, sub/.. would be the parent of its target, not here.
  const Case cases[] = {{".", here}, {"./", here}, {"sub", here / "sub"}, {"sub/./", here / "sub"}, {"sub/..", here / "sub" / ".."}};
  for (const Case& c : cases) {
    page_bridge::Answer a = h.call("set_capture_root", "{\"root\":" + json_string(c.root) + "}");
    ASSERT_TRUE(a.ok) << c.root << " " << a.json;
    EXPECT_NE(a.json.find("\"captureRoot\":" + json_string((c.stored / "captures").string())), std::string::npos)
        << c.root << " " << a.json;
    // Memory and file hold the folder itself; the "captures" part is added only when the effective
    // root is worked out.
    EXPECT_EQ(h.settings->stored().capture_root, c.stored) << c.root;
    EXPECT_NE(read_file(h.settings_file()).find(json_string(c.stored.string())), std::string::npos) << c.root;
  }
  std::filesystem::current_path(previous);
  // Asked after leaving the folder: the last root, "sub/..", must still lead to the place it named
  // when it was set.
  EXPECT_EQ(*h.settings->effective_capture_root(*h.app), here / "sub" / ".." / "captures");
}

// A root stored relative (by hand, or by an earlier build) is taken from the
// folder the program starts in, as the setter takes a given one: its captures
// then get absolute folders, the only ones the capture commands accept.
TEST(Settings, ARelativeStoredRootIsMadeAbsoluteAtLoad) {
  Harness h;
  const auto base = h.data_dir / "work";
  std::filesystem::create_directories(base);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(base);
  const auto here = std::filesystem::current_path();
  struct Case {
    const char* root;
    std::filesystem::path stored;
  };
  // sub is never created in this test: loading makes the path absolute without requiring that the
  // folder exists, unlike the setter.
  const Case cases[] = {{".", here}, {"sub", here / "sub"}, {"./sub/./", here / "sub"}, {"sub/..", here / "sub" / ".."}};
  for (const Case& c : cases) {
    // A fresh manager for each case, so the root can come only from the file just written.
    SettingsManager settings;
    const std::string text = std::string(R"({"clipLength":"long","captureRoot":)") + json_string(c.root) + "}";
    write_file(h.settings_file(), text);
    settings.load(*h.app);
    StoredSettings expected;
    // The "long" beside the root shows that the file was accepted; a reset would give the default
    // length.
    expected.clip_length = ClipLength::Long;
    expected.capture_root = c.stored;
    EXPECT_EQ(settings.stored().capture_root, c.stored) << c.root;
    EXPECT_EQ(settings.stored(), expected) << c.root;
    EXPECT_EQ(*settings.effective_capture_root(*h.app), c.stored / "captures") << c.root;
    EXPECT_EQ(read_file(h.settings_file()), text) << c.root << ": loading never writes";
  }
  // An empty root names no folder from anywhere: the file fails like any
  // other value the program cannot use.
  SettingsManager settings;
  // Here "long" must be lost along with the empty root, since one unusable value resets the whole
  // record.
  write_file(h.settings_file(), R"({"clipLength":"long","captureRoot":""})");
  settings.load(*h.app);
  EXPECT_EQ(settings.stored(), StoredSettings{});
  std::filesystem::current_path(previous);
}

// An absolute root is stored exactly as given; only a relative one is
// rewritten (above).
TEST(Settings, AnAbsoluteRootIsStoredAsGiven) {
  Harness h;
  std::filesystem::create_directories(h.data_dir / "chosen" / "inner");
  // Each spelling names a folder that exists: a trailing slash, "." in the middle, "..", and a
  // double slash.
  const std::string given[] = {
      (h.data_dir / "chosen").string() + "/",
      (h.data_dir / "." / "chosen" / "." / "inner").string(),
      (h.data_dir / "chosen" / "inner" / "..").string(),
      (h.data_dir / "chosen").string() + "//",
  };
  for (const std::string& root : given) {
    page_bridge::Answer a = h.call("set_capture_root", "{\"root\":" + json_string(root) + "}");
    ASSERT_TRUE(a.ok) << root << " " << a.json;
    EXPECT_EQ(h.settings->stored().capture_root, std::filesystem::path(root)) << root;
    // Compares the exact text, which the path comparison above cannot do: "chosen//" and "chosen/"
    // are equal as paths. The closing comma ties the match to the complete value.
    EXPECT_NE(read_file(h.settings_file()).find("\"captureRoot\": " + json_string(root) + ","), std::string::npos) << root;
    EXPECT_NE(a.json.find("\"captureRoot\":" + json_string((std::filesystem::path(root) / "captures").string())),
              std::string::npos)
        << root << " " << a.json;
  }
}

TEST(Settings, LeftoverProbeIsReplacedAndRemoved) {
  Harness h;
  auto folder = h.data_dir / "root";
  // A plain file already has the probe's name. It must neither make the folder count as unwritable
  // nor remain afterwards.
  write_file(folder / ".larkpin-write-test", "old");
  ASSERT_TRUE(h.call("set_capture_root", "{\"root\":" + json_string(folder.string()) + "}").ok);
  EXPECT_FALSE(std::filesystem::exists(folder / ".larkpin-write-test"));
}

TEST(Settings, ConcurrentSavesEndWithTheLatestRecord) {
  Harness h;
  std::vector<std::thread> threads;
  // Eight threads make 25 rounds of two saves each, 400 in all, with values that change from round
  // to round so that successive records differ.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&h, t] {
      for (int k = 0; k < 25; ++k) {
        (void)h.settings->set_capture_audio(*h.app, (t + k) % 2 == 0);
        (void)h.settings->set_clip_length(*h.app, static_cast<ClipLength>((t + k) % 3));
      }
    });
  }
  // Nothing may still be saving when the file is compared with memory.
  for (auto& t : threads) t.join();
  auto parsed = parse_stored_settings(read_file(h.settings_file()));
  ASSERT_TRUE(parsed.has_value());
  // Which save comes last is not predictable, so no fixed value is expected. The file must parse
  // and match memory, which fails if an older record is written over a newer one.
  EXPECT_EQ(*parsed, h.settings->stored());
}

}  // namespace
}  // namespace larkpin::testing
