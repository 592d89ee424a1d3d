// The video media module as the program loads it: the real one writes a
// clip through the facilities it gives, and each thing a broken installation
// can leave in its place is told apart, named by its path, without loading
// anything that could stay behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/media_module/media_module_entry.h"
#include "platform/linux/media_module/media_module_loader.h"
#include "support/scratch_folder.h"

namespace larkpin::platform::linux_media_module {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;

// Lays files out in a scratch folder, gives their path to a MediaModuleLoader and checks what
// load() answers. A table of broken installations drives one parameterised test, where each row
// names the kind of error expected and the values of its fields. The plain tests use the built
// module: loading it twice, writing a clip with the sink it gives, loading it from two threads,
// and putting it in place after a load has failed. A loader is given its path at construction, but
// the file is looked at when load() runs, so a test may add it in between.
void put_file(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void write_text(const fs::path& to, const std::string& text) { std::ofstream(to, std::ios::binary) << text; }

struct BrokenInstallation {
  const char* name;
  // Lays the file out in the folder; answers the path the loader is given.
  std::function<fs::path(const fs::path& folder)> lay_out;
  MediaModuleFailure kind;
  // Searched for as a substring of the error's detail, so a row need not spell out the whole
  // message.
  const char* loader_text;  // a part of the dynamic loader's text, when it gives one
  // Stays 0 for rows that fail before a version could be read; only the wrong version row sets it.
  std::uint32_t found_version = 0;
};

const BrokenInstallation kBroken[] = {
    {"NothingThere", [](const fs::path& f) { return f / "larkpin-media.so"; }, MediaModuleFailure::Missing, ""},
    {"ATextFile",
     [](const fs::path& f) {
       // 214 bytes in all, longer than a 64-byte ELF header, so the dynamic loader gets past its
       // length check and fails on the content. The empty file in the next row fails on the length
       // instead.
       write_text(f / "larkpin-media.so", std::string(200, '#') + "\nnot a module\n");
       return f / "larkpin-media.so";
     },
     MediaModuleFailure::NotLoadable, "invalid ELF header"},
    {"AnEmptyFile",
     [](const fs::path& f) {
       write_text(f / "larkpin-media.so", "");
       return f / "larkpin-media.so";
     },
     MediaModuleFailure::NotLoadable, "file too short"},
    {"AFolder",
     [](const fs::path& f) {
       fs::create_directory(f / "larkpin-media.so");
       return f / "larkpin-media.so";
     },
     MediaModuleFailure::NotLoadable, "larkpin-media.so"},
    {"ALibraryWithoutTheEntryPoint",
     [](const fs::path& f) {
       put_file(LARKPIN_NO_ENTRY_MODULE, f / "larkpin-media.so");
       return f / "larkpin-media.so";
     },
     MediaModuleFailure::NoEntry, ""},
    {"AModuleOfTheNextVersion",
     [](const fs::path& f) {
       // The error must report the version found in the file, one above the one expected, so the
       // two fields cannot be mixed up unnoticed.
       put_file(LARKPIN_WRONG_VERSION_MODULE, f / "larkpin-media.so");
       return f / "larkpin-media.so";
     },
     MediaModuleFailure::WrongVersion, "", kMediaModuleVersion + 1},
    // A bare name would be looked for along the dynamic loader's search path.
    {"ARelativeName", [](const fs::path&) { return fs::path("larkpin-media.so"); }, MediaModuleFailure::Missing, ""},
};

class BrokenMediaModule : public ::testing::TestWithParam<BrokenInstallation> {};

TEST_P(BrokenMediaModule, IsToldByItsKindAndPathAndTriedAgainAtTheNextLoad) {
  ScratchFolder folder;
  const fs::path module = GetParam().lay_out(folder.path());
  MediaModuleLoader loader(module);
  // Both rounds use the same loader object: a failure must neither be remembered as an answer nor
  // change what the second load reports.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto loaded = loader.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, GetParam().kind);
    EXPECT_EQ(loaded.error().module, module);
    EXPECT_NE(loaded.error().detail.find(GetParam().loader_text), std::string::npos) << loaded.error().detail;
    EXPECT_EQ(loaded.error().found_version, GetParam().found_version);
    EXPECT_EQ(loaded.error().expected_version, kMediaModuleVersion);
  }
}

INSTANTIATE_TEST_SUITE_P(Installations, BrokenMediaModule, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MediaModule, TheBuiltModuleGivesTheSameFacilitiesEachTimeAndTheirSinkWritesAClip) {
  MediaModuleLoader loader(LARKPIN_MEDIA_MODULE);
  auto first = loader.load();
  ASSERT_TRUE(first) << first.error().detail;
  auto again = loader.load();
  ASSERT_TRUE(again);
  // Comparing addresses shows that the second load gives the very same objects and not equal new
  // ones.
  EXPECT_EQ(&again->sinks, &first->sinks);
  EXPECT_EQ(&again->sound, &first->sound);

  ScratchFolder folder;
  auto sink = first->sinks.create(PathBeneath{FolderRoot::not_held(folder.path()), "clip.mp4"});
  ASSERT_TRUE(sink) << sink.error().description;
  auto video = (*sink)->add_video_stream(VideoStreamFormat{64, 48, 30, 400'000});
  ASSERT_TRUE(video) << video.error().description;
  ASSERT_TRUE((*sink)->begin());
  // One 64 by 48 frame with 8-bit samples in a 4:2:0 layout: 3,072 bytes of brightness and 1,536
  // of colour, 4,608 together. The value 128 is mid grey in the first part and no colour in the
  // second.
  const std::vector<std::uint8_t> grey(64 * 48 * 3 / 2, 128);
  // Starts at 0 and lasts 333,333 units of 100 ns, which is one frame at 30 a second.
  ASSERT_TRUE((*sink)->write_sample(*video, grey, 0, 333'333));
  ASSERT_TRUE((*sink)->finalize());
  const std::string bytes = test_support::read_file(folder / "clip.mp4");
  ASSERT_GT(bytes.size(), 8u);
  // An MP4 file opens with a box: four bytes of length, then four of type, which is ftyp for the
  // first box. The size check before it keeps substr within the data.
  EXPECT_EQ(bytes.substr(4, 4), "ftyp");
}

// The preload of a chosen video mode can meet a recording's start.
TEST(MediaModule, LoadsAtOnceFromTwoThreadsGiveOneModule) {
  ScratchFolder folder;
  put_file(LARKPIN_MEDIA_MODULE, folder / "larkpin-media.so");
  MediaModuleLoader loader(folder / "larkpin-media.so");
  std::optional<std::expected<MediaFacilities, MediaModuleError>> answers[2];
  {
    // Each thread writes only its own slot, and both are joined at the end of this block, so the
    // answers are read below without a lock.
    std::jthread a([&] { answers[0].emplace(loader.load()); });
    std::jthread b([&] { answers[1].emplace(loader.load()); });
  }
  // The first test asks whether the thread left an answer, the second whether that answer is a
  // module and not an error.
  ASSERT_TRUE(answers[0] && *answers[0]);
  ASSERT_TRUE(answers[1] && *answers[1]);
  EXPECT_EQ(&(*answers[0])->sinks, &(*answers[1])->sinks);
}

TEST(MediaModule, AModulePutInPlaceAfterAFailedLoadIsLoadedByTheNext) {
  ScratchFolder folder;
  MediaModuleLoader loader(folder / "larkpin-media.so");
  // This load has to fail first, otherwise the test would not show that the same loader recovers
  // once the file is there.
  ASSERT_FALSE(loader.load());
  put_file(LARKPIN_MEDIA_MODULE, folder / "larkpin-media.so");
  auto loaded = loader.load();
  EXPECT_TRUE(loaded) << loaded.error().detail;
}

}  // namespace
}  // namespace larkpin::platform::linux_media_module
