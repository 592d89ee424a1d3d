// The clip file names the recorder writes and recovery reads back.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "capture_folder/clip_files.h"

namespace larkpin::capture_folder {
namespace {

using capture_records::NativeStepType;

TEST(ClipFileNames, OnlyTheRecordersOwnSpellingNamesAClip) {
  struct Case {
    const char* name;
    std::optional<ClipFileName> parsed;
  };
  // The number is padded to four digits and grows beyond them only when it must, so 12345 is read
  // but 00001 is refused, because 1 is spelled 0001. Case, sign and suffix have to match exactly.
  // 99999999999 does not fit 32 bits and gives no name instead of a wrapped index.
  const std::vector<Case> cases = {
      {"clip-0001-click.mp4", ClipFileName{1, NativeStepType::Click}},
      {"clip-0042-navigation.mp4", ClipFileName{42, NativeStepType::Navigation}},
      {"clip-12345-manual.mp4", ClipFileName{12345, NativeStepType::Manual}},
      {"clip-0000-input.mp4", ClipFileName{0, NativeStepType::Input}},
      {"clip-1-click.mp4", std::nullopt},
      {"clip-00001-click.mp4", std::nullopt},
      {"clip-0001-Click.mp4", std::nullopt},
      {"clip-0001-click.mp4.tmp", std::nullopt},
      {"clip-+001-click.mp4", std::nullopt},
      {"clip-0001.mp4", std::nullopt},
      {"clip-99999999999-click.mp4", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_clip_file_name(c.name), c.parsed) << c.name;
}

}  // namespace
}  // namespace larkpin::capture_folder
