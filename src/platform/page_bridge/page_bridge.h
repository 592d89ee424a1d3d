#pragma once
// The page side of the web view's bridge, without WebKit: reading a page's
// message, checking shell operations against the permission grant, passing
// commands to the command layer, keeping which page listens to which event,
// and writing the script that answers the page. The caller's window label is
// supplied by the native side (the web view the message arrived on); the
// message itself never names it.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "manifest/permission_grant.h"
#include "platform/desktop_shell.h"
#include "platform/page_bridge/invocation.h"

namespace larkpin::page_bridge {

inline constexpr const char* kBridgeHandlerName = "larkpin";

struct BridgeMessage {
  enum class Kind : std::uint8_t { Invoke, Listen, Unlisten, Window };
  std::uint64_t id = 0;
  Kind kind = Kind::Invoke;
  std::string name;  // the command, the event or the window operation
  json::Value args = json::Value::empty_object();
};

// A message the bridge cannot take: with an id it is refused, without one it
// cannot be answered and is dropped.
struct BridgeMessageError {
  std::uint64_t id = 0;  // 0: no usable id
  std::string text;
};

std::expected<BridgeMessage, BridgeMessageError> parse_bridge_message(std::string_view text);

// window.__larkpin_bridge.resolve/reject(id, "<json>") and .event("name", "<json>"):
// the JSON text goes into the page as a string literal, never as code.
std::string answer_script(bool ok, std::uint64_t id, std::string_view json);
std::string event_script(std::string_view name, std::string_view payload_json);

// The grant's key of each window operation of the page; none for an unknown one.
std::string_view grant_key_of_window_op(std::string_view op);

struct BridgeCaller {
  std::uint64_t view_id = 0;
  std::string window_label;
  std::string webview_label;
};

// The shell operations a page may ask for, carried out on the main loop.
class PageWindowOperations {
 public:
  virtual ~PageWindowOperations() = default;
  virtual platform::ShellResult set_title(std::string_view label, std::string_view title) = 0;
  virtual platform::ShellResult begin_move(std::string_view label) = 0;
  virtual platform::ShellResult toggle_maximize(std::string_view label) = 0;
  virtual platform::ShellResult drag_out(std::string_view label, const std::vector<std::string>& paths,
                                         std::string_view image_data_url) = 0;
};

class PageBridge {
 public:
  // Both sinks may be called from any thread: answers of asynchronous
  // commands come from the command layer's workers.
  using AnswerSink = std::function<void(std::uint64_t view_id, std::string script)>;
  using CommandSink = std::function<void(page_bridge::Invocation)>;

  PageBridge(std::shared_ptr<const manifest::PermissionAuthority> authority, CommandSink commands,
             PageWindowOperations& windows, AnswerSink answers);

  // One message of a page of the application's own content.
  void handle_message(const BridgeCaller& caller, std::string_view text);
  std::vector<std::uint64_t> listeners_of(std::string_view event) const;
  void forget_view(std::uint64_t view_id);

 private:
  bool allowed(const BridgeCaller& caller, std::string_view key) const;
  void refuse(std::uint64_t view_id, std::uint64_t id, std::string_view text);
  void window_operation(const BridgeCaller& caller, const BridgeMessage& message);

  std::shared_ptr<const manifest::PermissionAuthority> authority_;
  CommandSink commands_;
  PageWindowOperations& windows_;
  AnswerSink answers_;
  mutable std::mutex mutex_;  // guards listeners_ only
  std::map<std::uint64_t, std::set<std::string, std::less<>>> listeners_;
};

}  // namespace larkpin::page_bridge
