#include "capture_backend/ui_element.h"

#include "base/white_space.h"
#include "capture_backend/internal/text.h"

namespace larkpin::capture_backend {

namespace {

constexpr std::int32_t kFirstControlType = 50000;

constexpr std::array<std::string_view, 39> kRoleWords = {
    "button",     "calendar",    "checkbox",  "combobox",  "edit",        "hyperlink", "image",
    "listitem",   "list",        "menu",      "menubar",   "menuitem",    "progressbar", "radiobutton",
    "scrollbar",  "slider",      "spinner",   "statusbar", "tab",         "tabitem",   "text",
    "toolbar",    "tooltip",     "tree",      "treeitem",  "custom",      "group",     "thumb",
    "datagrid",   "dataitem",    "document",  "splitbutton", "window",    "pane",      "header",
    "headeritem", "table",       "titlebar",  "separator"};

std::optional<std::string> trimmed_or_absent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim_unicode_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::optional<std::string_view> role_word(std::int32_t control_type) {
  const std::int64_t index = std::int64_t{control_type} - kFirstControlType;
  if (index < 0 || index >= static_cast<std::int64_t>(kRoleWords.size())) return std::nullopt;
  return kRoleWords[static_cast<std::size_t>(index)];
}

bool is_sensitive_text(const std::optional<std::string>& role, const std::optional<std::string>& name) {
  std::string text = role.value_or("");
  text += ' ';
  text += name.value_or("");
  // Lower-cased for the test only. ASCII lower-casing gives the same answer
  // as full Unicode lower-casing here: the English words are ASCII, the Korean
  // ones have no case, and the only non-ASCII letters that lower-case to ASCII
  // (KELVIN SIGN to k, and İ to i followed by a combining dot) can never
  // complete one of the words.
  const std::string lowered = internal::ascii_lowercase(text);
  for (std::string_view word : kSensitiveWords) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

UiElement describe_element(const platform::AccessibleElementFacts& facts) {
  UiElement e;
  e.name = trimmed_or_absent(facts.name);
  if (facts.control_type) {
    if (auto word = role_word(*facts.control_type)) e.role = std::string(*word);
  }
  e.automation_id = trimmed_or_absent(facts.automation_id);
  if (facts.bounding_rectangle) {
    const auto& r = *facts.bounding_rectangle;
    const double width = static_cast<double>(r.right) - r.left;
    const double height = static_cast<double>(r.bottom) - r.top;
    if (width > 0 && height > 0) e.bounds = FloatRect{static_cast<double>(r.left), static_cast<double>(r.top), width, height};
  }
  const bool is_password = facts.is_password.value_or(false);
  if (facts.process_id && *facts.process_id != 0) e.process_id = facts.process_id;
  e.sensitive = is_password || is_sensitive_text(e.role, e.name);
  return e;
}

UiElement bare_element(std::optional<std::uint32_t> process_id) {
  UiElement e;
  if (process_id && *process_id != 0) e.process_id = process_id;
  return e;
}

UiElement bare_element_at(std::optional<platform::WindowHandle> window, std::optional<std::uint32_t> process_id) {
  UiElement e = bare_element(process_id);
  e.point_hit = PointHit{window};
  return e;
}

namespace {

bool targets_a_window(TargetKind kind) { return kind == TargetKind::Window || kind == TargetKind::MirroredDevice; }

}  // namespace

bool element_belongs_to_target(const ResolvedTarget& target, const std::optional<UiElement>& element,
                               std::uint32_t own_process_id) {
  if (!element) return true;
  if (!element->process_id) {
    // Where no process is known the window the pointer was over stands in:
    // a window target owns only clicks on its own window, not those on the
    // bare desktop or on another window, which may lie where the target keeps
    // its geometry while another desktop is shown.
    if (element->point_hit && targets_a_window(target.kind)) {
      const auto* window = std::get_if<platform::WindowHandle>(&target.handle);
      return window != nullptr && element->point_hit->window == *window;
    }
    return true;
  }
  if (*element->process_id == own_process_id) return false;
  if (target.kind == TargetKind::Display || target.kind == TargetKind::Emulator) return true;
  return target.process_id.has_value() && *target.process_id == *element->process_id;
}

}  // namespace larkpin::capture_backend
