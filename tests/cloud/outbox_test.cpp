// cloud-outbox.json: loading what an earlier run left, the exact bytes a
// run writes, and the answer record of the upload commands.

#include <gtest/gtest.h>

#include "cloud/cloud_files.h"
#include "cloud/outbox.h"
#include "cloud_harness.h"

namespace larkpin::cloud::testing {
namespace {

// Checks how the upload record is read, written and reported, using real files in a temporary
// folder that TearDown removes. A load gives either a CloudOutbox for the project id it was asked
// for or a CloudError, whose code, text or retryable flag the tests compare; a missing file counts
// as an empty record. Writes are expected to go through cloud-outbox.tmp, so a blocked temporary
// name must leave the earlier file as it was. The last test needs no folder, because the answer
// record is text built from a struct.
struct OutboxTest : ::testing::Test {
  std::filesystem::path folder = make_temp_dir("outbox");
  std::filesystem::path path = folder / "cloud-outbox.json";
  platform::PosixFileSystem files;
  void TearDown() override { std::filesystem::remove_all(folder); }
};

TEST_F(OutboxTest, MissingFileIsAFreshOutboxAndWritesNothing) {
  auto outbox = load_cloud_outbox(files, path, "p1");
  ASSERT_TRUE(outbox.has_value());
  // The values stand in the order of the JSON keys: project id, created flag, revision, asset ids,
  // step ids, finalized. A fresh record takes the id that was asked for and leaves the rest false
  // or empty.
  EXPECT_EQ(*outbox, (CloudOutbox{"p1", false, std::nullopt, {}, {}, false}));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(OutboxTest, AnOutboxIsNeverReadOrWrittenThroughALink) {
  const std::filesystem::path elsewhere = folder / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // A complete, valid record for p1, so a refusal below can only come from the link and not from
  // the content.
  const std::string stored = R"({"projectId":"p1","projectCreated":true,"projectRevision":7,"uploadedAssetIds":[],"uploadedStepIds":[],"finalized":true})";
  write_file(elsewhere / "cloud-outbox.json", stored);
  std::filesystem::create_symlink(elsewhere / "cloud-outbox.json", path);
  auto loaded = load_cloud_outbox(files, path, "p1");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().code, "local_io_failed");
  // The Linux text for ELOOP, which an open that refuses links gives when the last name is one.
  EXPECT_EQ(loaded.error().message, "Too many levels of symbolic links (os error 40)");

  // Nor beneath a folder of the capture swapped for a link.
  std::filesystem::create_directory_symlink(elsewhere, folder / "inner");
  // Here the link is a middle part of the relative path, which a check of the last name alone
  // would miss.
  const platform::PathBeneath inner{platform::FolderRoot::not_held(folder), "inner/cloud-outbox.json"};
  EXPECT_EQ(load_cloud_outbox(files, inner, "p1").error().message, "Too many levels of symbolic links (os error 40)");
  EXPECT_FALSE(write_cloud_outbox(files, inner, CloudOutbox{"p1", false, std::nullopt, {}, {}, false}).has_value());
  // Unchanged bytes show that the refused write did not reach the target through the link.
  EXPECT_EQ(read_file(elsewhere / "cloud-outbox.json"), stored);
}

TEST_F(OutboxTest, ReadsStoredProgressLeniently) {
  // Leniency covers unknown keys, unsorted or repeated ids and a revision that is absent or null.
  // A missing finalized flag, a repeated key, a negative or fractional revision and cut-off JSON
  // are still errors, not a fresh start.
  struct Case {
    std::string text;
    std::optional<CloudOutbox> expected;  // none: local_io_failed
  } cases[] = {
      {R"({"projectId":"p1","projectCreated":true,"uploadedAssetIds":["b","a","a"],"uploadedStepIds":[],"finalized":false,"other":1})",
       CloudOutbox{"p1", true, std::nullopt, {"a", "b"}, {}, false}},
      {R"({"projectId":"p1","projectCreated":true,"projectRevision":null,"uploadedAssetIds":[],"uploadedStepIds":["s"],"finalized":true})",
       CloudOutbox{"p1", true, std::nullopt, {}, {"s"}, true}},
      {R"({"projectId":"p1","projectCreated":true,"projectRevision":7,"uploadedAssetIds":[],"uploadedStepIds":[]})", std::nullopt},
      {R"({"projectId":"p1","projectId":"p1","projectCreated":true,"uploadedAssetIds":[],"uploadedStepIds":[],"finalized":true})",
       std::nullopt},
      {R"({"projectId":"p1","projectCreated":true,"projectRevision":-1,"uploadedAssetIds":[],"uploadedStepIds":[],"finalized":true})",
       std::nullopt},
      {R"({"projectId":"p1","projectCreated":true,"projectRevision":1.5,"uploadedAssetIds":[],"uploadedStepIds":[],"finalized":true})",
       std::nullopt},
      {"{", std::nullopt},
  };
  for (const Case& c : cases) {
    write_file(path, c.text);
    auto outbox = load_cloud_outbox(files, path, "p1");
    if (c.expected) {
      ASSERT_TRUE(outbox.has_value()) << c.text << ": " << outbox.error().message;
      EXPECT_EQ(*outbox, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(outbox.has_value()) << c.text;
      EXPECT_EQ(outbox.error().code, "local_io_failed") << c.text;
      // Even malformed content counts as retryable, unlike a record of another project.
      EXPECT_TRUE(outbox.error().retryable);
    }
  }
}

// White space after the record keeps it valid JSON at any length: up to the
// bound it loads, one byte more and it is a file the client cannot read.
TEST_F(OutboxTest, AnOutboxPastItsBoundIsOneThatCannotBeRead) {
  const std::string stored =
      R"({"projectId":"p1","projectCreated":true,"uploadedAssetIds":["a"],"uploadedStepIds":[],"finalized":false})";
  // Pads the record to exactly kMaxStateFileBytes, the largest size that still loads.
  write_file(path, stored + std::string(kMaxStateFileBytes - stored.size(), ' '));
  auto outbox = load_cloud_outbox(files, path, "p1");
  ASSERT_TRUE(outbox.has_value()) << outbox.error().message;
  EXPECT_EQ(*outbox, (CloudOutbox{"p1", true, std::nullopt, {"a"}, {}, false}));

  write_file(path, stored + std::string(kMaxStateFileBytes - stored.size() + 1, ' '));
  outbox = load_cloud_outbox(files, path, "p1");
  ASSERT_FALSE(outbox.has_value());
  // The refusal uses the system's text for EFBIG, though the file itself exists and is valid JSON.
  EXPECT_EQ(outbox.error(), (commands::CloudError{"local_io_failed", "File too large (os error 27)", true}));
}

TEST_F(OutboxTest, OtherProjectIsAMismatchEvenInLetterCase) {
  // P1 and p1 differ only in case, so ids are compared exactly. Trying again would read the same
  // id, hence the error is not retryable.
  write_file(path, R"({"projectId":"P1","projectCreated":false,"uploadedAssetIds":[],"uploadedStepIds":[],"finalized":false})");
  auto outbox = load_cloud_outbox(files, path, "p1");
  ASSERT_FALSE(outbox.has_value());
  EXPECT_EQ(outbox.error(), (commands::CloudError{"outbox_mismatch", "업로드 outbox의 project id가 일치하지 않습니다.", false}));
}

TEST_F(OutboxTest, WritesPrettySortedJsonWithoutFinalLineFeed) {
  // The ids are given in reverse; the file must list 0001 before 0002.
  CloudOutbox outbox{"p1", true, 3, {"asset-native-0002", "asset-native-0001"}, {}, false};
  ASSERT_TRUE(write_cloud_outbox(files, path, outbox).has_value());
  EXPECT_EQ(read_file(path),
            "{\n  \"projectId\": \"p1\",\n  \"projectCreated\": true,\n  \"projectRevision\": 3,\n"
            "  \"uploadedAssetIds\": [\n    \"asset-native-0001\",\n    \"asset-native-0002\"\n  ],\n"
            "  \"uploadedStepIds\": [],\n  \"finalized\": false\n}");
  // Listing the folder shows that no temporary file stays beside the record after a successful
  // write.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"cloud-outbox.json"}));
  CloudOutbox none{"p1", false, std::nullopt, {}, {}, false};
  ASSERT_TRUE(write_cloud_outbox(files, path, none).has_value());
  // An absent revision is written as an explicit null rather than left out; the loader accepts
  // both forms.
  EXPECT_NE(read_file(path).find("\"projectRevision\": null"), std::string::npos);
}

TEST_F(OutboxTest, FailedWriteKeepsThePreviousFile) {
  CloudOutbox outbox{"p1", true, 3, {}, {}, false};
  ASSERT_TRUE(write_cloud_outbox(files, path, outbox).has_value());
  std::string before = read_file(path);
  // A folder in place of the temporary file makes its creation fail.
  std::filesystem::create_directories(folder / "cloud-outbox.tmp");
  // Changes one field, so a write that got through would show as a difference from the saved text.
  outbox.finalized = true;
  auto written = write_cloud_outbox(files, path, outbox);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, "local_io_failed");
  EXPECT_EQ(read_file(path), before);
}

// The writer itself makes way for its temporary, as the upload's check
// does: the video state files are written without that check.
TEST_F(OutboxTest, WriteRemovesALinkAtTheTemporaryNameAndRefusesAFolder) {
  write_file(folder / "kept.txt", "keep");
  std::filesystem::create_symlink(folder / "kept.txt", folder / "cloud-outbox.tmp");
  CloudOutbox outbox{"p1", true, 3, {}, {}, false};
  auto written = write_cloud_outbox(files, path, outbox);
  ASSERT_TRUE(written.has_value()) << written.error().message;
  EXPECT_EQ(read_file(folder / "kept.txt"), "keep");
  // symlink_status looks at the entry itself; a plain exists would answer for what the link points
  // to.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "cloud-outbox.tmp")));
  EXPECT_EQ(load_cloud_outbox(files, path, "p1").value(), outbox);

  std::filesystem::create_directory(folder / "cloud-outbox.tmp");
  outbox.finalized = true;
  written = write_cloud_outbox(files, path, outbox);
  ASSERT_FALSE(written.has_value());
  // The folder stays until someone moves it, so a retry alone cannot help, and the message has to
  // name the path.
  EXPECT_FALSE(written.error().retryable);
  EXPECT_NE(written.error().message.find((folder / "cloud-outbox.tmp").string()), std::string::npos) << written.error().message;
  EXPECT_TRUE(std::filesystem::is_directory(folder / "cloud-outbox.tmp"));
}

TEST(UploadResult, CompactJsonInDeclaredOrder) {
  // Fields not set here show their defaults: status completed, originals not deleted, a null
  // lastError and no warnings.
  CloudUploadResult r;
  r.project_id = "p1";
  r.uploaded_assets = r.total_assets = 2;
  r.uploaded_steps = r.total_steps = 3;
  r.studio_url = "https://studio.larkpin.app/projects/p1/edit";
  EXPECT_EQ(upload_result_json(r),
            R"({"status":"completed","projectId":"p1","uploadedAssets":2,"totalAssets":2,"uploadedSteps":3,"totalSteps":3,)"
            R"("studioUrl":"https://studio.larkpin.app/projects/p1/edit","localOriginalsDeleted":false,"lastError":null,"warnings":[]})");
}

}  // namespace
}  // namespace larkpin::cloud::testing
