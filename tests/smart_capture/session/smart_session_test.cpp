// The session's snapshot as the page receives it: whatever bytes name the
// session's folder, the record is JSON text the page can read.
#include <gtest/gtest.h>

#include "json/json.h"
#include "smart_capture/session/smart_session.h"

namespace larkpin::smart_capture {
namespace {

#define R "\xEF\xBF\xBD"

struct FolderCase {
  const char* name;
  std::string folder_bytes;
  std::string folder_text;
};

class SnapshotFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(SnapshotFolder, IsValidTextInTheRecord) {
  SmartSession session;
  session.directory = platform::FolderRoot::not_held("/captures/" + GetParam().folder_bytes);
  capture_records::NativeAsset asset;
  asset.file_path = "assets/asset-native-0000.png";
  session.assets.push_back(asset);

  const SessionSnapshot snapshot = build_session_snapshot(session, TargetKind::Window);
  EXPECT_EQ(snapshot.directory, "/captures/" + GetParam().folder_text);
  EXPECT_EQ(snapshot.last_asset_path, "/captures/" + GetParam().folder_text + "/assets/asset-native-0000.png");

  // The strict reader refuses invalid UTF-8 anywhere in a string.
  auto parsed = json::parse_value(capture_records::snapshot_text(snapshot));
  ASSERT_TRUE(parsed) << parsed.error().to_string();
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, SnapshotFolder,
    ::testing::Values(FolderCase{"korean", "캡처", "캡처"},
                      FolderCase{"surrogate", "a\xED\xA0\x80z", "a" R R R "z"},
                      FolderCase{"overlong", "a\xC0\xAFz", "a" R R "z"},
                      FolderCase{"above the highest code point", "\xF4\x90\x80\x80", R R R R},
                      FolderCase{"truncated at the end", "a\xF0\x9F\x98", "a" R}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
}  // namespace larkpin::smart_capture
