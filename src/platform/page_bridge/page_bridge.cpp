/*
 * Turns JSON text posted by a page into command calls, event subscriptions and window operations,
 * and builds the scripts that carry answers and events back. A message is parsed first, then
 * handled by kind: an invocation goes to the command sink with a reply channel, while the other
 * kinds are checked against the permission authority and answered before the handler returns.
 * Answers leave through the answer sink, addressed by view and message id. The table of listeners
 * per view is the state that changes between calls, and a mutex guards it.
 */
#include "platform/page_bridge/page_bridge.h"

#include "base/shown_value.h"
#include "json/de.h"
#include "json/writer.h"

namespace larkpin::page_bridge {

namespace {

std::string json_string(std::string_view text) {
  std::string out;
  json::append_json_string(out, text);
  return out;
}

const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

}  // namespace

// The id is read before anything else, so that each later failure can name the call it belongs to.
// Error id 0 means that no usable id was found, which is why a message with id 0 is itself
// refused.
std::expected<BridgeMessage, BridgeMessageError> parse_bridge_message(std::string_view text) {
  auto parsed = json::parse_value(text);
  if (!parsed || !parsed->is_object()) return std::unexpected(BridgeMessageError{0, "the message is not a JSON object"});
  const json::Value& object = *parsed;
  const json::Value* id = object.find("id");
  if (!id || !id->is_number() || id->as_number().kind != json::Number::Kind::Unsigned || id->as_number().u == 0) {
    return std::unexpected(BridgeMessageError{0, "the message has no positive integer id"});
  }
  BridgeMessage message;
  message.id = id->as_number().u;
  auto fail = [&](std::string why) { return std::unexpected(BridgeMessageError{message.id, std::move(why)}); };
  const std::string* kind = string_member(object, "kind");
  if (!kind) return fail("the message has no kind");
  // The member that holds the name depends on the kind: {"id":3,"kind":"listen","event":"saved"}
  // gives the name "saved", and a window message without "op" fails with "the message has no op".
  const char* name_key = nullptr;
  bool takes_args = false;
  if (*kind == "invoke") {
    message.kind = BridgeMessage::Kind::Invoke;
    name_key = "command";
    takes_args = true;
  } else if (*kind == "listen") {
    message.kind = BridgeMessage::Kind::Listen;
    name_key = "event";
  } else if (*kind == "unlisten") {
    message.kind = BridgeMessage::Kind::Unlisten;
    name_key = "event";
  } else if (*kind == "window") {
    message.kind = BridgeMessage::Kind::Window;
    name_key = "op";
    takes_args = true;
  } else {
    return fail("unknown message kind `" + shown_value(*kind) + "`");
  }
  const std::string* name = string_member(object, name_key);
  if (!name) return fail(std::string("the message has no ") + name_key);
  message.name = *name;
  if (takes_args) {
    const json::Value* args = object.find("args");
    // A command's payload goes to the dispatcher as it came: there a payload
    // that is not an object has no members, so a command without arguments
    // still runs and one with arguments names the key it misses.
    if (args && !args->is_object() && message.kind == BridgeMessage::Kind::Window) return fail("args must be an object");
    if (args) message.args = *args;
  }
  return message;
}

// The JSON goes in as a quoted string literal, not as script source: id 7 resolved with null gives
// window.__larkpin_bridge.resolve(7, "null");
std::string answer_script(bool ok, std::uint64_t id, std::string_view json) {
  std::string script = ok ? "window.__larkpin_bridge.resolve(" : "window.__larkpin_bridge.reject(";
  script += std::to_string(id);
  script += ", ";
  script += json_string(json);
  script += ");";
  return script;
}

std::string event_script(std::string_view name, std::string_view payload_json) {
  std::string script = "window.__larkpin_bridge.event(";
  script += json_string(name);
  script += ", ";
  script += json_string(payload_json);
  script += ");";
  return script;
}

// Empty for an unknown operation, which window_operation refuses. An operation added here needs
// its own branch there too, since the last branch takes whatever is left as drag_out.
std::string_view grant_key_of_window_op(std::string_view op) {
  if (op == "set_title") return "windows.set_title";
  if (op == "begin_move") return "windows.start_dragging";
  if (op == "toggle_maximize") return "windows.toggle_maximize";
  if (op == "drag_out") return "drag-out.start_drag";
  return {};
}

PageBridge::PageBridge(std::shared_ptr<const manifest::PermissionAuthority> authority, CommandSink commands,
                       PageWindowOperations& windows, AnswerSink answers)
    : authority_(std::move(authority)), commands_(std::move(commands)), windows_(windows), answers_(std::move(answers)) {}

// Without an authority nothing is allowed.
bool PageBridge::allowed(const BridgeCaller& caller, std::string_view key) const {
  // Only pages of the application's own content reach the bridge at all.
  return authority_ && authority_->allows(key, caller.window_label, caller.webview_label, manifest::OriginContext::Local);
}

// The text is encoded twice: here into a JSON string, the rejection value, and in answer_script
// into a script literal around that JSON.
void PageBridge::refuse(std::uint64_t view_id, std::uint64_t id, std::string_view text) {
  answers_(view_id, answer_script(false, id, json_string(text)));
}

void PageBridge::handle_message(const BridgeCaller& caller, std::string_view text) {
  auto parsed = parse_bridge_message(text);
  if (!parsed) {
    // Without an id there is no call to reject, so such a message is dropped without an answer.
    if (parsed.error().id != 0) refuse(caller.view_id, parsed.error().id, parsed.error().text);
    return;
  }
  BridgeMessage& message = *parsed;
  switch (message.kind) {
    case BridgeMessage::Kind::Invoke: {
      std::uint64_t view_id = caller.view_id, id = message.id;
      // The reply holds its own copy of the sink and the ids rather than this bridge or the
      // message, so a command may answer after this method has returned. Reply passes on only the
      // first answer.
      AnswerSink answers = answers_;
      page_bridge::Reply reply([answers, view_id, id](page_bridge::Answer answer) {
        answers(view_id, answer_script(answer.ok, id, answer.json));
      });
      commands_(page_bridge::Invocation{std::move(message.name), page_bridge::Payload(std::move(message.args)), reply});
      return;
    }
    case BridgeMessage::Kind::Listen:
    case BridgeMessage::Kind::Unlisten: {
      bool listen = message.kind == BridgeMessage::Kind::Listen;
      std::string_view key = listen ? "events.listen" : "events.unlisten";
      if (!allowed(caller, key)) {
        refuse(caller.view_id, message.id, std::string(key) + " is not allowed in window `" + caller.window_label + "`");
        return;
      }
      {
        // The lock covers only the change to the table; the answer sink is called after it is
        // released. Listening twice to one event keeps one entry, so a single unlisten ends it.
        std::lock_guard lock(mutex_);
        auto& events = listeners_[caller.view_id];
        if (listen) events.insert(message.name);
        else events.erase(message.name);
      }
      answers_(caller.view_id, answer_script(true, message.id, "null"));
      return;
    }
    case BridgeMessage::Kind::Window:
      window_operation(caller, message);
      return;
  }
}

// The name is checked before the grant, so an unknown operation is reported as such and the
// authority is never asked about an empty key. The window acted on is the caller's own, by its
// label; the message cannot name another.
void PageBridge::window_operation(const BridgeCaller& caller, const BridgeMessage& message) {
  std::string_view key = grant_key_of_window_op(message.name);
  if (key.empty()) {
    refuse(caller.view_id, message.id, "unknown window operation `" + message.name + "`");
    return;
  }
  if (!allowed(caller, key)) {
    refuse(caller.view_id, message.id, std::string(key) + " is not allowed in window `" + caller.window_label + "`");
    return;
  }
  platform::ShellResult result;
  const std::string& label = caller.window_label;
  if (message.name == "set_title") {
    const std::string* title = string_member(message.args, "title");
    if (!title) return refuse(caller.view_id, message.id, "set_title needs a text `title`");
    result = windows_.set_title(label, *title);
  } else if (message.name == "begin_move") {
    result = windows_.begin_move(label);
  } else if (message.name == "toggle_maximize") {
    result = windows_.toggle_maximize(label);
  } else {
    // "item" is one path or an array of paths. A single element that is not a string refuses the
    // whole drag, and a missing item or an empty array ends at the check for no paths. The image
    // is optional: without a text "image" the operation gets an empty view.
    const json::Value* items = message.args.find("item");
    const std::string* image = string_member(message.args, "image");
    std::vector<std::string> paths;
    if (items && items->is_string()) paths.push_back(items->as_string());
    if (items && items->is_array()) {
      for (const json::Value& item : items->as_array()) {
        if (!item.is_string()) return refuse(caller.view_id, message.id, "drag_out items must be paths");
        paths.push_back(item.as_string());
      }
    }
    if (paths.empty()) return refuse(caller.view_id, message.id, "drag_out needs at least one path");
    result = windows_.drag_out(label, paths, image ? std::string_view(*image) : std::string_view());
  }
  if (!result) return refuse(caller.view_id, message.id, result.error());
  answers_(caller.view_id, answer_script(true, message.id, "null"));
}

// Returns a copy of the view ids, so the caller can send the event without holding the lock. A
// view whose last event was unlistened keeps an empty set and is passed over.
std::vector<std::uint64_t> PageBridge::listeners_of(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> out;
  for (const auto& [view, events] : listeners_) {
    if (events.find(event) != events.end()) out.push_back(view);
  }
  return out;
}

// Drops all subscriptions of the view at once; until then listeners_of goes on naming it. An
// unknown id changes nothing.
void PageBridge::forget_view(std::uint64_t view_id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(view_id);
}

}  // namespace larkpin::page_bridge
