// The commands served by the other managers, open_studio_url,
// read_capture_manifest and load_capture_manifest.

#include "capture_records/file_bounds.h"
#include "commands/cloud_site.h"
#include "commands/file_facility.h"
#include "commands/internal/commands.h"
#include "commands/menu_bar.h"
#include "json/value_form_text.h"
#include "platform/file_io/whole_file.h"

namespace larkpin::commands {

namespace {

// The one read of a capture folder's manifest, whichever form its reader
// takes: beneath the folder as given (a held one is the folder opened),
// without following a link in any name, as the program wrote it.
CloudResult<std::string> read_manifest_file(platform::FileSystem& files, const platform::FolderRoot& directory) {
  // The size limit is passed along with the path, so the read is bounded before a parser sees the
  // text.
  auto text = platform::read_own_file_beneath(files, {directory, "manifest-v1.json"}, capture_records::kMaxManifestBytes);
  // The final true marks the error as retryable. The reader's own message is kept, so the page
  // sees why the read failed.
  if (!text) return std::unexpected(CloudError{cloud_codes::kLocalIoFailed, std::move(text.error().message), true});
  return std::move(*text);
}

// Uses the same code as a failed read, so callers can tell bad JSON from an unreadable file only
// by the message.
CloudError not_json(const json::Error& error) { return CloudError{cloud_codes::kLocalIoFailed, error.to_string(), true}; }

}  // namespace

CloudResult<json::Value> load_capture_manifest(platform::FileSystem& files, const platform::FolderRoot& directory) {
  auto text = read_manifest_file(files, directory);
  if (!text) return std::unexpected(std::move(text.error()));
  // Builds the whole value tree, for callers that want to look into the manifest without binding
  // it to the record type.
  auto value = json::parse_value(*text);
  if (!value) return std::unexpected(not_json(value.error()));
  return std::move(*value);
}

CloudResult<std::string> load_capture_manifest_text(platform::FileSystem& files, const platform::FolderRoot& directory) {
  auto text = read_manifest_file(files, directory);
  if (!text) return std::unexpected(std::move(text.error()));
  // Yields text instead of a tree. It still fails on text that is not JSON, so a successful result
  // can go to resolve_json as it is, which read_capture_manifest relies on.
  auto value_form = json::value_form_text(*text);
  if (!value_form) return std::unexpected(not_json(value_form.error()));
  return std::move(*value_form);
}

CloudResult<json::Result<capture_records::NativeCaptureManifestV1>> load_capture_manifest_record(
    platform::FileSystem& files, const platform::FolderRoot& directory) {
  // Callers have two results to check. The outer one fails when the file cannot be read or is not
  // JSON; the inner one fails when the JSON is well formed but does not fit the record.
  auto text = read_manifest_file(files, directory);
  if (!text) return std::unexpected(std::move(text.error()));
  auto manifest = json::from_text_by_tree_rules<capture_records::NativeCaptureManifestV1>(*text);
  // Only the text's own failures carry a position.
  if (!manifest && manifest.error().has_position()) return std::unexpected(not_json(manifest.error()));
  // An error still held here has no position. For example, a file cut off in the middle has
  // already returned above as a CloudError, while a complete document with an unfitting field
  // leaves as an outer success holding an inner error.
  return manifest;
}

namespace commands {

namespace {
// Works for any result type whose `text` member already holds JSON, since that text is passed on
// without being encoded again.
template <class T>
page_bridge::Answer json_text_answer(const CloudResult<T>& result) {
  if (!result) return reject_record(result.error());
  return resolve_json(result->text);
}
}  // namespace

page_bridge::Answer capture_window_options(App& app, const Args&) {
  std::vector<CaptureWindowOption> options;
  // The catalog is optional state. Without one the page gets an empty list, not a rejection.
  if (auto* catalog = app.try_state<CaptureWindowCatalog>()) options = catalog->list_capture_windows();
  return resolve_json(capture_backend::capture_window_options_json(options));
}

page_bridge::Answer device_inventory(App& app, const Args& args) {
  auto& manager = app.state<DeviceCaptureManager>();
  auto custom = args.optional_path_string("customAdbPath");
  if (!custom) return reject_text(custom.error());
  // Listing devices returns no error to check, so a bad `customAdbPath` is this command's only
  // rejection. It has a queue of its own and is therefore not ordered with the device session
  // commands.
  return resolve_json(manager.list_devices(*custom).text);
}

page_bridge::Answer desktop_connection_snapshot(App& app, const Args&) {
  return resolve_json(app.state<DesktopCloudManager>().snapshot().text);
}
page_bridge::Answer begin_desktop_connection(App& app, const Args&) {
  return json_text_answer(app.state<DesktopCloudManager>().begin_connection(app));
}
page_bridge::Answer disconnect_desktop_connection(App& app, const Args&) {
  return json_text_answer(app.state<DesktopCloudManager>().disconnect());
}

page_bridge::Answer open_studio_url(App& app, const Args& args) {
  auto url = args.string("url");
  if (!url) return reject_text(url.error());
  // The slash right after the site address matters: without it, a longer host name that merely
  // begins with the same text would match. With site address S, S/projects/42/edit passes, while
  // S/projects/42 fails on its ending.
  std::string prefix = app.state<DesktopCloudManager>().web_site_address() + "/projects/";
  if (!url->starts_with(prefix) || !url->ends_with("/edit"))
    return reject_record(CloudError{cloud_codes::kInvalidStudioUrl, "허용되지 않은 Studio URL입니다.", false});
  // Begins as a failure, as in reveal_capture, so a missing opener is reported through the same
  // kOpenStudioFailed branch. That error is retryable; the refused address above is not.
  platform::ShellResult opened = std::unexpected(std::string("no opener facility"));
  if (app.shell().opener) opened = app.shell().opener->open_url(*url);
  if (!opened) return reject_record(CloudError{cloud_codes::kOpenStudioFailed, opened.error(), true});
  return resolve_null();
}

page_bridge::Answer companion_snapshot(App& app, const Args&) { return resolve_json(app.state<CompanionManager>().snapshot().text); }

page_bridge::Answer reset_companion_pairing(App& app, const Args&) {
  auto result = app.state<CompanionManager>().reset_pairing(app);
  // This manager's error is plain text, which is why the dispatcher lists the command under the
  // plain text kind and not under a record.
  if (!result) return reject_text(result.error());
  return resolve_json(result->text);
}

page_bridge::Answer recoverable_sessions(App& app, const Args&) {
  auto result = app.state<SmartCaptureManager>().recoverable_sessions(app);
  if (!result) return reject_record(result.error());
  return resolve_json(capture_records::recoverable_sessions_text(*result));
}

page_bridge::Answer preserve_recovered_capture(App& app, const Args& args) {
  auto id = args.string("sessionId");
  if (!id) return reject_text(id.error());
  auto result = app.state<SmartCaptureManager>().preserve_recovered_capture(app, *id);
  if (!result) return reject_record(result.error());
  // Resolves with the text the manager returned, whereas discarding a session has nothing to hand
  // back and answers null.
  return resolve_text(*result);
}

page_bridge::Answer discard_recovered_capture(App& app, const Args& args) {
  auto id = args.string("sessionId");
  if (!id) return reject_text(id.error());
  auto result = app.state<SmartCaptureManager>().discard_recovered_capture(app, *id);
  if (!result) return reject_record(result.error());
  return resolve_null();
}

page_bridge::Answer read_capture_manifest(App& app, const Args& args) {
  auto directory = args.capture_folder("directory");
  if (!directory) return reject_text(directory.error());
  // The folder arrives as a path from the page and has not been opened beforehand, hence the
  // not_held root.
  auto value_form = load_capture_manifest_text(file_system(app), platform::FolderRoot::not_held(*directory));
  if (!value_form) return reject_record(value_form.error());
  return resolve_json(std::move(*value_form));
}

page_bridge::Answer quit_desktop_app(App& app, const Args&) {
  // The call gets its null answer only once request_quit has returned, so that function must ask
  // for the end of the program and not end it on the spot.
  request_quit(app);
  return resolve_null();
}

}  // namespace commands
}  // namespace larkpin::commands
