// The still upload against the fake cloud service over TLS: the order and
// bodies of the requests, the revisions they carry, resuming from the
// outbox, and what the run leaves on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <future>
#include <set>

#include "capture_fixture.h"
#include "cloud/outbox.h"
#include "cloud/still_upload.h"
#include "cloud/upload_commands.h"
#include "json/de.h"

namespace larkpin::cloud::testing {
namespace {

// A project service: every successful answer hands out the next revision.
struct ProjectScript {
  // Raised before it is handed out, so the first successful answer carries 11. Refused requests
  // and answers without a revision leave it alone.
  std::atomic<std::uint64_t> revision{10};
  // Counts asset requests over the whole test and is not reset between runs, so a set failure
  // number strikes once: with 3, the retry of that asset is request 4 and passes.
  std::atomic<int> asset_requests{0};
  int fail_asset_number = 0;  // 1-based; 0: none fails
  int fail_status = 500;
  bool drop_revision_on_steps = false;
  std::function<void(const fakes::FakeCloudRequest&)> on_request;

  // The handler holds this and reads the fields at each request, so a test can change them after
  // SetUp has installed it.
  fakes::FakeCloudService::Handler handler() {
    return [this](const fakes::FakeCloudRequest& r) {
      // Runs before the answer is chosen, which lets a test change the disk while the client is
      // still waiting for that answer.
      if (on_request) on_request(r);
      if (r.path().ends_with("/assets") && ++asset_requests == fail_asset_number) {
        // The white space around the text is there on purpose: the error message is expected to
        // carry it trimmed.
        return fakes::FakeCloudAnswer{fail_status, {}, "  upload refused\n"};
      }
      // A success status with no revision in the body, to tell an accepted request from one whose
      // result can be recorded.
      if (drop_revision_on_steps && r.path().ends_with("/steps")) return fakes::FakeCloudAnswer{200, {}, "{}"};
      return fakes::FakeCloudAnswer::with_revision(++revision);
    };
  }
};

struct UploadTest : ::testing::Test {
  CloudHarness h;
  std::filesystem::path root = make_temp_dir("upload");
  ProjectScript script;

  // Each test starts connected and with the scripted service in place; tests that need another
  // state undo or replace this themselves.
  void SetUp() override {
    h.store_credential("tok_secret", "tok_");
    h.service.set_handler(script.handler());
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  CaptureFixture capture(std::size_t assets, std::size_t steps) { return make_capture(root / "capture", assets, steps); }

  // Parses the plan into commands and runs the upload on the harness's own connection. It gives
  // the answer JSON or the error. The plan is taken by value, so a caller can edit its JSON first
  // and keep its copy.
  std::expected<std::string, commands::CloudError> upload(const CaptureFixture& f, json::Value plan,
                                                          DeleteAfterUpload del = DeleteAfterUpload::No) {
    auto commands = json::from_value<CloudUploadCommands>(std::move(plan));
    EXPECT_TRUE(commands.has_value());
    return upload_still_capture(*h.manager->state(), f.folder.string(), *commands, del);
  }
  std::string outbox_text(const CaptureFixture& f) { return read_file(f.folder / "cloud-outbox.json"); }
};

// Reads the revision an asset request carried in its multipart form. Without such a part it gives
// an empty text, so a comparison with a number fails instead of the lookup.
std::string expected_revision_field(const fakes::FakeCloudRequest& r) {
  for (const auto& [name, value] : fakes::parse_multipart(r.header("Content-Type").value_or(""), r.body)) {
    if (name == "expectedRevision") return value;
  }
  return "";
}

// Each request must carry the revision of the answer before it. The create call gets 11; the
// assets send 11 and 12 and get 12 and 13; the steps send 13 and 14 and get 14 and 15; finalize
// sends 15 and gets 16, which is the revision left in the outbox.
TEST_F(UploadTest, SendsCreateAssetsStepsFinalizeWithTheLatestRevision) {
  CaptureFixture f = capture(2, 2);
  auto result = upload(f, f.commands());
  ASSERT_TRUE(result.has_value()) << result.error().message;
  const std::string pid = f.manifest.project_id;
  EXPECT_EQ(h.service.request_lines(),
            (std::vector<std::string>{"POST /api/projects", "POST /api/projects/" + pid + "/assets",
                                      "POST /api/projects/" + pid + "/assets", "POST /api/projects/" + pid + "/steps",
                                      "POST /api/projects/" + pid + "/steps", "POST /api/projects/" + pid + "/finalize"}));
  auto requests = h.service.requests();
  for (const auto& r : requests) EXPECT_EQ(r.header("Authorization"), "Bearer tok_secret");
  // Without an import target the create body has no expectedRevision. Keys are sorted at both
  // levels, so the text can be compared exactly.
  EXPECT_EQ(requests[0].body, R"({"id":")" + pid + R"(","title":"녹화","zeta":{"a":2,"b":1}})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(expected_revision_field(requests[1]), "11");
  EXPECT_EQ(expected_revision_field(requests[2]), "12");
  EXPECT_EQ(requests[3].body, R"({"clientStepId":"step-0000","expectedRevision":13,"title":"Click step-0000"})");
  EXPECT_EQ(requests[4].body, R"({"clientStepId":"step-0001","expectedRevision":14,"title":"Click step-0001"})");
  EXPECT_EQ(requests[5].body, R"({"expectedRevision":15})");

  // The form is compared as an ordered list, so a part that is moved, missing or added fails the
  // test. The file#filename and file#type entries are the test parser's way to show the headers of
  // the file part.
  auto form = fakes::parse_multipart(requests[1].header("Content-Type").value_or(""), requests[1].body);
  const capture_records::NativeAsset& a = f.manifest.assets[0];
  std::vector<std::pair<std::string, std::string>> expected = {
      {"assetId", a.id},          {"clientUploadId", "desktop-" + a.id},
      {"width", "1280"},          {"height", "720"},
      {"cssWidth", "640"},        {"cssHeight", "360"},
      {"devicePixelRatio", "2"},  {"mimeType", "image/png"},
      {"producer", "windows-gdi"}, {"capture", R"({"a":"x","z":1})"},
      {"sha256", a.sha256},       {"capturedAt", a.captured_at},
      {"expectedRevision", "11"}, {"file", "\x89PNG fixture 0"},
      {"file#filename", a.file_name}, {"file#type", "image/png"}};
  EXPECT_EQ(form, expected);

  // The counts are totals of what is uploaded, and the link is built from the service's base
  // address and the project id.
  EXPECT_EQ(*result, R"({"status":"completed","projectId":")" + pid + R"(","uploadedAssets":2,"totalAssets":2,)"
                     R"("uploadedSteps":2,"totalSteps":2,"studioUrl":")" + h.service.base_url() + "/projects/" + pid +
                     R"(/edit","localOriginalsDeleted":false,"lastError":null,"warnings":[]})");
  EXPECT_EQ(outbox_text(f), "{\n  \"projectId\": \"" + pid +
                                "\",\n  \"projectCreated\": true,\n  \"projectRevision\": 16,\n  \"uploadedAssetIds\": [\n"
                                "    \"asset-native-0000\",\n    \"asset-native-0001\"\n  ],\n  \"uploadedStepIds\": [\n"
                                "    \"step-0000\",\n    \"step-0001\"\n  ],\n  \"finalized\": true\n}");
  // The finished record stays beside the manifest when deletion was not asked for, and the
  // temporary file does not.
  EXPECT_FALSE(std::filesystem::exists(f.folder / "cloud-outbox.tmp"));
  EXPECT_TRUE(std::filesystem::exists(f.folder / "manifest-v1.json"));
}

TEST_F(UploadTest, FailureOnThirdOfFiveAssetsResumesWithoutASecondCreate) {
  CaptureFixture f = capture(5, 1);
  // Create and the first two assets succeed and get 11, 12 and 13; the third asset is refused,
  // which must not disturb what was recorded for the others.
  script.fail_asset_number = 3;
  auto first = upload(f, f.commands());
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().code, "asset_upload_failed");
  // The message joins the status line with the trimmed body of the answer.
  EXPECT_EQ(first.error().message, "Larkpin API 요청에 실패했습니다 (500 Internal Server Error): upload refused");
  EXPECT_TRUE(first.error().retryable);
  auto outbox = load_cloud_outbox(h.files, f.folder / "cloud-outbox.json", f.manifest.project_id);
  ASSERT_TRUE(outbox.has_value());
  EXPECT_TRUE(outbox->project_created);
  EXPECT_EQ(outbox->project_revision, 13u);  // the second asset's answer
  // Ids are recorded one by one as their answers arrive, not at the end of the asset phase;
  // otherwise the two successes would be lost here.
  EXPECT_EQ(outbox->uploaded_asset_ids, (std::set<std::string>{"asset-native-0000", "asset-native-0001"}));
  EXPECT_FALSE(outbox->finalized);

  // The service keeps the requests of both runs, so the count marks where the second one begins.
  std::size_t before = h.service.requests().size();
  auto second = upload(f, f.commands());
  ASSERT_TRUE(second.has_value()) << second.error().message;
  auto requests = h.service.requests();
  std::vector<fakes::FakeCloudRequest> rerun(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end());
  ASSERT_EQ(rerun.size(), 5u);  // assets 3 to 5, the step, finalize
  EXPECT_TRUE(rerun[0].path().ends_with("/assets"));
  // The resumed run sends the revision stored in the outbox; the refused request did not raise it.
  EXPECT_EQ(expected_revision_field(rerun[0]), "13");
  auto form = fakes::parse_multipart(rerun[0].header("Content-Type").value_or(""), rerun[0].body);
  EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"assetId", "asset-native-0002"}));
  // A second create would mean the run ignored the created flag in the outbox.
  for (const auto& r : rerun) EXPECT_NE(r.path(), "/api/projects");
}

TEST_F(UploadTest, FinalizedOutboxSendsNothing) {
  CaptureFixture f = capture(2, 2);
  ASSERT_TRUE(upload(f, f.commands()).has_value());
  std::size_t before = h.service.requests().size();
  // Everything is recorded, so the second run still reports success but finds nothing left to
  // send.
  auto again = upload(f, f.commands());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(h.service.requests().size(), before);
}

TEST_F(UploadTest, FinalizedOutboxStillUploadsAnUnrecordedStepButDoesNotFinalizeAgain) {
  CaptureFixture f = capture(1, 2);
  // The record says finalized but lacks step-0001, and its revision of 40 lies outside the
  // script's own counting, so a request carrying 40 can only have taken it from the file.
  CloudOutbox outbox{f.manifest.project_id, true, 40, {"asset-native-0000"}, {"step-0000"}, true};
  ASSERT_TRUE(write_cloud_outbox(h.files, f.folder / "cloud-outbox.json", outbox).has_value());
  ASSERT_TRUE(upload(f, f.commands()).has_value());
  // One request in total: the recorded asset and step are skipped, and the finalized flag keeps
  // finalize from being sent again although a step was added.
  EXPECT_EQ(h.service.request_lines(),
            (std::vector<std::string>{"POST /api/projects/" + f.manifest.project_id + "/steps"}));
  EXPECT_EQ(h.service.requests()[0].body, R"({"clientStepId":"step-0001","expectedRevision":40,"title":"Click step-0001"})");
}

TEST_F(UploadTest, CreatedProjectWithoutRevisionIsReadFirst) {
  CaptureFixture f = capture(0, 0);
  // The project is marked as created but no revision is known, and an empty capture leaves
  // finalize as the only work.
  CloudOutbox outbox{f.manifest.project_id, true, std::nullopt, {}, {}, false};
  ASSERT_TRUE(write_cloud_outbox(h.files, f.folder / "cloud-outbox.json", outbox).has_value());
  ASSERT_TRUE(upload(f, f.commands()).has_value());
  EXPECT_EQ(h.service.request_lines(),
            (std::vector<std::string>{"GET /api/projects/" + f.manifest.project_id,
                                      "POST /api/projects/" + f.manifest.project_id + "/finalize"}));
  // The read is answered with revision 11, and finalize depends on it: there is no other source
  // for the number it must send.
  EXPECT_EQ(h.service.requests()[1].body, R"({"expectedRevision":11})");
}

TEST_F(UploadTest, UnauthorizedAnswerIsLoginRequired) {
  CaptureFixture f = capture(1, 1);
  // The create call passes and the first asset is answered with 401, so the login is lost in the
  // middle of a run.
  script.fail_asset_number = 1;
  script.fail_status = 401;
  auto result = upload(f, f.commands());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, "login_required");
  // A retry with the same credential would be refused again, so this one is not retryable, unlike
  // the 500 answer.
  EXPECT_FALSE(result.error().retryable);
  // The command then forgets the credential.
  h.manager->forget_credential();
  EXPECT_EQ(h.credentials.entry(kCredentialService, kCloudTokenAccount), std::nullopt);
}

TEST_F(UploadTest, NoCredentialIsLoginRequiredBeforeAnyRequest) {
  h.credentials.fail_get(std::nullopt);
  // Takes away the credential stored by SetUp, so the upload starts without an account.
  ASSERT_TRUE(h.manager->disconnect().has_value());
  CaptureFixture f = capture(1, 1);
  auto result = upload(f, f.commands());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (commands::CloudError{"login_required", "Larkpin 계정을 먼저 연결해 주세요.", false}));
  EXPECT_TRUE(h.service.requests().empty());
  // The login check comes before any trace is left on disk, so the capture folder gains no outbox.
  EXPECT_FALSE(std::filesystem::exists(f.folder / "cloud-outbox.json"));
}

// A folder whose outbox cannot be written, each way a user meets it.
struct UnwritableOutboxCase {
  const char* name;
  // Brings about the failure after the capture is made and before the first try; mend_folder must
  // undo it completely, as the same folder is then uploaded.
  std::function<void(CloudHarness&, const std::filesystem::path& folder)> break_folder;
  std::function<void(CloudHarness&, const std::filesystem::path& folder)> mend_folder;
  // A function and not a fixed value, because some messages contain the path of a folder that
  // exists only once the test runs.
  std::function<commands::CloudError(const std::filesystem::path& folder)> expected;
};

// Keeps the upload fixture and adds the case, so each way to block the outbox runs with its own
// service and folders.
struct UnwritableOutbox : UploadTest, ::testing::WithParamInterface<UnwritableOutboxCase> {};

// A request whose answer could not be recorded would be sent again by the
// next try: every try would create another project on the service.
TEST_P(UnwritableOutbox, SendsNothingUntilTheOutboxCanBeWritten) {
  const UnwritableOutboxCase& c = GetParam();
  CaptureFixture f = capture(1, 1);
  c.break_folder(h, f.folder);
  // The second try shows that the first left nothing behind that changes the outcome: the same
  // error again, and still no request.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto result = upload(f, f.commands());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected(f.folder));
  }
  EXPECT_TRUE(h.service.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(f.folder / "cloud-outbox.json"));

  // Once the obstacle is gone the same capture must upload fully, with a single create over all
  // tries.
  c.mend_folder(h, f.folder);
  auto result = upload(f, f.commands());
  ASSERT_TRUE(result.has_value()) << result.error().message;
  auto lines = h.service.request_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /api/projects"), 1);
  EXPECT_FALSE(std::filesystem::exists(f.folder / "cloud-outbox.tmp"));
}

// What the program did not make stays where it is, and the answer says which
// entry is in the way; trying again without moving it cannot succeed.
commands::CloudError occupied_temporary(const std::filesystem::path& folder) {
  return commands::CloudError{"local_io_failed",
                              "업로드 기록의 임시 파일 자리에 이 앱이 만들지 않은 폴더나 항목이 있어 기록을 쓸 수 없습니다. "
                              "옮기거나 지운 뒤 다시 시도해 주세요: " +
                                  (folder / "cloud-outbox.tmp").string(),
                              false};
}

// Removes whatever stands at the temporary name, be it an empty folder, a folder with content or a
// FIFO, so these cases can share it.
void remove_temporary(CloudHarness&, const std::filesystem::path& folder) {
  std::filesystem::remove_all(folder / "cloud-outbox.tmp");
}

// The last lambda turns each case's name into the test's suffix. GoogleTest accepts only letters,
// digits and underscores there, so names of new cases must keep to them.
INSTANTIATE_TEST_SUITE_P(
    Folders, UnwritableOutbox,
    ::testing::Values(
        UnwritableOutboxCase{
            "read_only_file_system",
            [](CloudHarness& h, const std::filesystem::path&) { h.client_files.faults.open_for_writing_os_code = EROFS; },
            [](CloudHarness& h, const std::filesystem::path&) { h.client_files.faults.open_for_writing_os_code.reset(); },
            [](const std::filesystem::path&) {
              return commands::CloudError{"local_io_failed", "Read-only file system (os error 30)", true};
            }},
        UnwritableOutboxCase{
            "folder_under_the_temporary_name",
            [](CloudHarness&, const std::filesystem::path& folder) {
              // An empty folder is the hard case: it could be removed without loss, yet it must be
              // left alone like one with content.
              std::filesystem::create_directory(folder / "cloud-outbox.tmp");
            },
            remove_temporary, occupied_temporary},
        UnwritableOutboxCase{
            "folder_with_a_file_under_the_temporary_name",
            [](CloudHarness&, const std::filesystem::path& folder) {
              write_file(folder / "cloud-outbox.tmp" / "notes.txt", "mine");
            },
            remove_temporary, occupied_temporary},
        UnwritableOutboxCase{
            "fifo_under_the_temporary_name",
            [](CloudHarness&, const std::filesystem::path& folder) {
              // Opening a FIFO for writing normally waits for a reader, so this case would hang if
              // the upload simply opened what it found at that name.
              ASSERT_EQ(::mkfifo((folder / "cloud-outbox.tmp").c_str(), 0600), 0);
            },
            remove_temporary, occupied_temporary}),
    [](const ::testing::TestParamInfo<UnwritableOutboxCase>& info) { return std::string(info.param.name); });

// A link left at the temporary name is removed, never followed: what it
// points to keeps its content, and the upload goes on at the first try.
TEST_F(UploadTest, ALinkUnderTheTemporaryNameIsRemovedAndItsTargetKept) {
  // Each case builds its target in a folder outside the capture and returns the path that the link
  // should hold.
  struct Case {
    const char* name;
    std::function<std::filesystem::path(const std::filesystem::path& elsewhere)> make_target;
  };
  const Case cases[] = {
      {"to a file",
       [](const std::filesystem::path& elsewhere) {
         write_file(elsewhere / "kept.txt", "keep");
         return elsewhere / "kept.txt";
       }},
      {"to a folder",
       [](const std::filesystem::path& elsewhere) {
         write_file(elsewhere / "folder" / "kept.txt", "keep");
         return elsewhere / "folder";
       }},
      {"to nothing", [](const std::filesystem::path& elsewhere) { return elsewhere / "missing"; }},
  };
  int number = 0;
  for (const Case& c : cases) {
    // Every case gets its own capture and target folder, numbered from 1, so the checks after the
    // loop can find the targets again.
    CaptureFixture f = make_capture(root / ("capture-" + std::to_string(++number)), 1, 1);
    const std::filesystem::path elsewhere = root / ("elsewhere-" + std::to_string(number));
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_symlink(c.make_target(elsewhere), f.folder / "cloud-outbox.tmp");
    std::size_t before = h.service.requests().size();
    auto result = upload(f, f.commands());
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
    // Four requests for one asset and one step: create, asset, step and finalize. The difference
    // is needed because the service is shared by the cases.
    EXPECT_EQ(h.service.requests().size() - before, 4u) << c.name;
    // The link itself must be gone. For the link to nothing, a plain exists would be false even if
    // it were still there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(f.folder / "cloud-outbox.tmp"))) << c.name;
    // The record must be a real file; renaming the link into place would leave one that leads out
    // of the capture.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(f.folder / "cloud-outbox.json"))) << c.name;
    EXPECT_NE(outbox_text(f).find("\"finalized\": true"), std::string::npos) << c.name;
  }
  EXPECT_EQ(read_file(root / "elsewhere-1" / "kept.txt"), "keep");
  EXPECT_EQ(read_file(root / "elsewhere-2" / "folder" / "kept.txt"), "keep");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root / "elsewhere-3" / "missing")));
}

// Gives only the names directly in the folder, as a set, since directory iteration has no fixed
// order.
std::set<std::filesystem::path> entries_of(const std::filesystem::path& folder) {
  std::set<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST_F(UploadTest, CheckOfTheOutboxLeavesNoFileBehind) {
  CaptureFixture f = capture(1, 1);
  auto before = entries_of(f.folder);
  // Replaces the script, so even the create call fails and no progress exists that would be worth
  // recording.
  h.service.set_handler([](const fakes::FakeCloudRequest&) { return fakes::FakeCloudAnswer{503, {}, ""}; });
  auto result = upload(f, f.commands());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, "project_create_failed");
  // The check for a writable outbox runs before the create call, so whatever it made must be
  // removed again: neither the record nor the temporary may remain.
  EXPECT_EQ(entries_of(f.folder), before);
}

TEST_F(UploadTest, ServiceSilentInTheMiddleEndsTheUploadWithARetryableNetworkError) {
  http::CurlClientOptions impatient{h.service.ca_bundle()};
  // One second without data ends a request, which keeps the test short.
  impatient.stall_timeout = std::chrono::seconds(1);
  http::CurlHttpClientFactory http(impatient);
  // A connection of its own, because the harness's client has different timeouts. Service,
  // credentials and files are shared, so the stored login applies here too.
  ConnectionState connection(CloudServices{h.service.base_url(), &http, &h.credentials, &h.client_files});
  // Wraps the script: create is answered as usual, so its result is recorded, and only asset
  // requests fall silent.
  h.service.set_handler([this](const fakes::FakeCloudRequest& r) {
    fakes::FakeCloudAnswer answer = script.handler()(r);
    answer.silent = r.path().ends_with("/assets");
    return answer;
  });
  CaptureFixture f = capture(1, 1);
  auto commands = json::from_value<CloudUploadCommands>(f.commands());
  ASSERT_TRUE(commands.has_value());
  auto started = std::chrono::steady_clock::now();
  auto stalled = upload_still_capture(connection, f.folder.string(), *commands, DeleteAfterUpload::No);
  // Well before the service itself would give up after a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  ASSERT_FALSE(stalled.has_value());
  EXPECT_EQ(stalled.error().code, "network_unavailable");
  // Silence says nothing about whether the service took the asset, so the run may be tried again.
  EXPECT_TRUE(stalled.error().retryable);
  EXPECT_TRUE(stalled.error().message.starts_with("error sending request: ")) << stalled.error().message;

  // The next try goes on with the asset, as after any failed request.
  h.service.set_handler(script.handler());
  auto resumed = upload_still_capture(connection, f.folder.string(), *commands, DeleteAfterUpload::No);
  ASSERT_TRUE(resumed.has_value()) << resumed.error().message;
  auto lines = h.service.request_lines();
  // The create from the stalled run was already in the outbox, so the resumed run does not repeat
  // it.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "POST /api/projects"), 1);
}

TEST_F(UploadTest, AnswerWithoutRevisionKeepsTheLastSuccess) {
  CaptureFixture f = capture(1, 1);
  script.drop_revision_on_steps = true;
  auto result = upload(f, f.commands());
  ASSERT_FALSE(result.has_value());
  // The service accepted the step, but without a revision the following request would have nothing
  // to send, so the run stops here.
  EXPECT_EQ(result.error().code, "missing_project_revision");
  auto outbox = load_cloud_outbox(h.files, f.folder / "cloud-outbox.json", f.manifest.project_id);
  ASSERT_TRUE(outbox.has_value());
  // Create gave 11 and the asset 12; the step's answer changes neither the revision nor the list
  // of uploaded steps.
  EXPECT_EQ(outbox->project_revision, 12u);
  EXPECT_TRUE(outbox->uploaded_step_ids.empty());
}

TEST_F(UploadTest, ImportTargetNamesTheProjectEverywhere) {
  CaptureFixture f = capture(1, 1);
  json::Value plan = f.commands();
  // The target and its revision are set at the top level of the plan, beside the project and not
  // in it.
  plan.insert_sorted("targetProjectId", json::Value("cloud-proj.7"));
  plan.insert_sorted("expectedRevision", json::Value(5));
  for (auto& m : plan.as_object()) {
    // A conflicting revision inside the project object. The create body must show the 5 of the
    // target and not this 99.
    if (m.first == "project") m.second.insert_sorted("expectedRevision", json::Value(99));
  }
  // Gives the manager the same target as the plan, so the end of the test can see that a
  // successful upload clears it.
  h.manager->handle_deep_link(*h.app, "larkpin://import?targetProjectId=cloud-proj.7&expectedRevision=5");
  auto result = upload(f, plan);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  auto requests = h.service.requests();
  // The body names both ids: the capture keeps its own, and targetProjectId says where it goes.
  // The paths, the answer and the studio link use the target.
  EXPECT_EQ(requests[0].body, R"({"expectedRevision":5,"id":")" + f.manifest.project_id +
                                  R"(","targetProjectId":"cloud-proj.7","title":"녹화","zeta":{"a":2,"b":1}})");
  // Starts at 1 because the create call goes to the collection and has no project in its path.
  for (std::size_t k = 1; k < requests.size(); ++k) EXPECT_TRUE(requests[k].path().starts_with("/api/projects/cloud-proj.7/"));
  EXPECT_NE(result->find(R"("projectId":"cloud-proj.7")"), std::string::npos);
  EXPECT_NE(result->find("/projects/cloud-proj.7/edit"), std::string::npos);
  // The target is used up.
  json::Value view = json::parse_value(h.manager->snapshot().text).value();
  EXPECT_TRUE(view.find("targetProjectId")->is_null());
  EXPECT_TRUE(view.find("expectedRevision")->is_null());
}

TEST_F(UploadTest, OutboxOfTheOwnProjectStopsAnUploadIntoATarget) {
  CaptureFixture f = capture(1, 1);
  // The record belongs to the capture's own project, while the plan below sends it into another
  // one. Resuming would mix the progress of two projects, so the upload stops before its first
  // request.
  ASSERT_TRUE(write_cloud_outbox(h.files, f.folder / "cloud-outbox.json",
                                 CloudOutbox{f.manifest.project_id, true, 3, {}, {}, false})
                  .has_value());
  json::Value plan = f.commands();
  plan.insert_sorted("targetProjectId", json::Value("cloud-proj"));
  plan.insert_sorted("expectedRevision", json::Value(5));
  auto result = upload(f, plan);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (commands::CloudError{"outbox_mismatch", "업로드 outbox의 project id가 일치하지 않습니다.", false}));
  EXPECT_TRUE(h.service.requests().empty());
}

TEST_F(UploadTest, DeleteAfterUploadRemovesTheFolder) {
  CaptureFixture f = capture(1, 1);
  // Deletion comes last, after finalize, and the answer reports it in localOriginalsDeleted.
  auto result = upload(f, f.commands(), DeleteAfterUpload::Yes);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_FALSE(std::filesystem::exists(f.folder));
  EXPECT_NE(result->find(R"("localOriginalsDeleted":true)"), std::string::npos);
}

TEST_F(UploadTest, ClipThatAppearedDuringTheUploadKeepsTheFolder) {
  CaptureFixture f = capture(1, 1);
  // The clip appears during the last request, when earlier checks of the capture have passed. Only
  // a check made after finalize and before the removal can see it.
  script.on_request = [&f](const fakes::FakeCloudRequest& r) {
    if (r.path().ends_with("/finalize")) write_file(f.folder / "clips/clip-0000.mp4", "mp4");
  };
  auto result = upload(f, f.commands(), DeleteAfterUpload::Yes);
  ASSERT_FALSE(result.has_value());
  // The still upload itself is complete, as the finalized outbox shows, yet the call fails: the
  // clip was not uploaded, and removing the folder would destroy it.
  EXPECT_EQ(result.error().code, "video_upload_unsupported");
  EXPECT_TRUE(std::filesystem::exists(f.folder / "manifest-v1.json"));
  EXPECT_NE(outbox_text(f).find("\"finalized\": true"), std::string::npos);
}

// The whole tree of a folder as names and bytes, to show it untouched.
std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    // Folders get a marker in place of bytes, so a folder that vanishes or appears is noticed even
    // when it is empty.
    tree[name] = entry.is_regular_file() ? read_file(entry.path()) : std::string("<folder>");
  }
  return tree;
}

TEST_F(UploadTest, ACaptureSwappedForAnotherDuringTheUploadIsTheOneRemovedAndTheOtherStaysWhole) {
  // The user's `mv cap uploaded; mv other cap`, at the first request or at the last.
  for (const char* instant : {"/api/projects", "/finalize"}) {
    SCOPED_TRACE(instant);
    // Clears both captures and the moved folder of the previous round, so the renames find their
    // names free.
    std::filesystem::remove_all(root);
    CaptureFixture f = capture(2, 2);
    write_file(f.folder / "journal.jsonl", "");
    CaptureFixture other = make_capture(root / "other", 3, 1);
    write_file(other.folder / "journal.jsonl", "{\"other\":true}\n");
    // Taken before the upload starts, as the other capture is moved while it runs.
    const auto other_tree = tree_of(other.folder);
    const std::filesystem::path uploaded = root / "uploaded";
    bool swapped = false;
    script.on_request = [&](const fakes::FakeCloudRequest& r) {
      // The flag limits the swap to one request. With /api/projects only the create path matches,
      // as the other paths continue after it.
      if (swapped || !r.path().ends_with(instant)) return;
      swapped = true;
      // The order matters: the first rename frees the capture's name, the second puts the other
      // capture there.
      std::filesystem::rename(f.folder, uploaded);
      std::filesystem::rename(other.folder, f.folder);
    };
    auto result = upload(f, f.commands(), DeleteAfterUpload::Yes);
    // Without this the test could pass although no request ever triggered the swap.
    ASSERT_TRUE(swapped);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    // Deletion is reported as done although the emptied folder itself remains under its new name.
    EXPECT_NE(result->find(R"("localOriginalsDeleted":true)"), std::string::npos);
    // Every file of the uploaded capture is gone from where it was moved.
    EXPECT_TRUE(std::filesystem::is_empty(uploaded));
    // The capture now at its name was never uploaded and is as it was.
    EXPECT_EQ(tree_of(f.folder), other_tree);
    // The callback refers to variables of this round, so it must be gone before they are.
    script.on_request = nullptr;
  }
}

TEST_F(UploadTest, TwentyStepsShareOneConnection) {
  CaptureFixture f = capture(5, 20);
  ASSERT_TRUE(upload(f, f.commands()).has_value());
  // One create, 5 assets, 20 steps and one finalize make 27.
  EXPECT_EQ(h.service.requests().size(), 27u);
  // A single handshake shows that the connection is kept for the whole run rather than opened anew
  // for each request.
  EXPECT_EQ(h.service.tls_handshakes(), 1u);
}

TEST_F(UploadTest, RefusedMimeTypeIsLocalIo) {
  CaptureFixture f = capture(1, 0);
  json::Value plan = f.commands();
  for (auto& m : plan.as_object()) {
    // A text without the type/subtype form, which cannot serve as the content type of the file
    // part.
    if (m.first == "assets") m.second.as_array()[0].insert_sorted("mimeType", json::Value("not a type"));
  }
  auto result = upload(f, plan);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, "local_io_failed");
  EXPECT_TRUE(result.error().retryable);
  // The project is created first, and the asset then fails while its request is being built, so no
  // asset request reaches the service.
  EXPECT_EQ(h.service.request_lines(), (std::vector<std::string>{"POST /api/projects"}));
}

TEST_F(UploadTest, StoredAddressReceivesRequestsWhileTheStudioLinkUsesTheBuiltInOne) {
  // The .invalid domain is reserved and never resolves, so a request sent to this manager's own
  // address could not succeed. The manager knows the fake service only through what it shares with
  // the harness.
  CloudConnectionManager other(CloudServices{"https://studio.invalid", &h.http, &h.credentials, &h.files}, h.runtime);
  CaptureFixture f = capture(1, 1);
  auto commands = json::from_value<CloudUploadCommands>(f.commands());
  auto result = upload_still_capture(*other.state(), f.folder.string(), *commands, DeleteAfterUpload::No);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(h.service.requests().size(), 4u);
  // The link for the user is built from the address given to the manager, not from the one that
  // received the requests.
  EXPECT_NE(result->find("\"studioUrl\":\"https://studio.invalid/projects/"), std::string::npos);
}

TEST_F(UploadTest, ProjectIdThatCannotStandInAPathIsRefusedBeforeAnyRequest) {
  CaptureFixture f = capture(1, 1);
  // As a path segment, two dots would climb out of /api/projects. The manifest is rewritten so
  // that the file on disk holds the id too.
  f.manifest.project_id = "..";
  f.write_manifest();
  json::Value plan = f.commands();
  auto result = upload(f, plan);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (commands::CloudError{"invalid_capture", "프로젝트 id를 요청 경로에 쓸 수 없습니다.", false}));
  EXPECT_TRUE(h.service.requests().empty());
}

// The system would resolve the path only up to its NUL, and the upload's own
// read of it fails on every try: the check refuses it before the project is
// created and before any outbox is written.
TEST_F(UploadTest, AssetPathHoldingANulIsRefusedBeforeAnyRequest) {
  CaptureFixture f = capture(1, 1);
  // The explicit length of 5 is needed: without it the string would end at the leading NUL and
  // nothing would be appended.
  f.manifest.assets[0].file_path += std::string("\0.txt", 5);
  f.write_manifest();
  auto result = upload(f, f.commands());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (commands::CloudError{"invalid_capture", "asset 경로가 안전하지 않습니다.", false}));
  EXPECT_TRUE(h.service.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(f.folder / "cloud-outbox.json"));
}

// Every Unicode white-space character is refused wherever it stands, also
// after bytes that are no UTF-8; other characters beyond ASCII are kept.
TEST(PathIds, AnyWhiteSpaceIsRefusedAndOtherCharactersKept) {
  for (const char* space : {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2005", "\u200A", "\u2028", "\u2029",
                            "\u202F", "\u205F", "\u3000"}) {
    EXPECT_FALSE(is_safe_path_id(std::string("p") + space)) << space;
    // E2 opens a three-byte sequence that is cut short here. A decoder that skipped three bytes on
    // seeing it would swallow the C2 A0 of U+00A0 and miss the white space.
    EXPECT_FALSE(is_safe_path_id(std::string("p\xE2") + space + "q")) << "after a cut sequence: " << space;
  }
  // U+200B is a format character without the White_Space property, so it is kept despite its name.
  // The last two hold bytes that are not valid UTF-8, which alone is no reason to refuse an id.
  for (const char* kept : {"프로젝트", "p\u200Bq", "p\u00A9q", "p\xE2\x80q", "p\xFFq"}) EXPECT_TRUE(is_safe_path_id(kept)) << kept;
}

TEST(PathIds, UnsafeIdsAreRefusedAndOthersEncoded) {
  // Covers dot segments, the characters that end or split a path, a percent sign that could be
  // read as an escape, white space and control characters.
  const std::vector<std::string> unsafe = {".", "..", "a/b", "a?b", "a#b", "a%41", "a b", "a\tb", "a\x01z", "a\u3000b", ""};
  for (const std::string& id : unsafe) {
    EXPECT_FALSE(is_safe_path_id(id)) << id;
  }
  EXPECT_TRUE(is_safe_path_id("project-6f1c"));
  // Each UTF-8 byte is escaped on its own: the first character is ED 94 84, the second EB A1 9C.
  EXPECT_EQ(path_segment("프로"), "%ED%94%84%EB%A1%9C");
  // Letters, digits and the marks that URLs leave unreserved pass through unchanged.
  EXPECT_EQ(path_segment("a.b_c-d~e"), "a.b_c-d~e");
}

TEST(PixelRatio, ShortestDecimalWithoutExponent) {
  EXPECT_EQ(pixel_ratio_text(1.0), "1");
  EXPECT_EQ(pixel_ratio_text(2.0), "2");
  EXPECT_EQ(pixel_ratio_text(1.25), "1.25");
  // The shortest form of such values would use an exponent, as in 1e-07, but the form field must
  // hold plain digits: seven decimals here, and 22 digits for 1e21.
  EXPECT_EQ(pixel_ratio_text(1e-7), "0.0000001");
  EXPECT_EQ(pixel_ratio_text(1e21), "1000000000000000000000");
}

}  // namespace
}  // namespace larkpin::cloud::testing
