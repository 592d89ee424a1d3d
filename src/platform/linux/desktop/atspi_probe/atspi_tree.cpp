#include "platform/linux/desktop/atspi_probe/atspi_tree.h"

#include <memory>
#include <string>
#include <vector>

namespace larkpin::platform::linux_desktop::atspi_tree {

namespace {

// Window trees are shallow; these bound a search through a broken one.
constexpr int kMaxPointDepth = 64;
constexpr int kMaxFocusSearchNodes = 4000;
constexpr int kMaxFocusSearchDepth = 40;

struct Unref {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
using Ref = std::unique_ptr<AtspiAccessible, Unref>;
using StateSet = std::unique_ptr<AtspiStateSet, Unref>;

// Every query reports its own failure; the error itself is not needed.
class Error {
 public:
  ~Error() { g_clear_error(&error_); }
  GError** out() {
    g_clear_error(&error_);
    return &error_;
  }
  bool failed() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

int child_count(AtspiAccessible* a) {
  Error e;
  const int n = atspi_accessible_get_child_count(a, e.out());
  return e.failed() ? 0 : n;
}

Ref child_at(AtspiAccessible* a, int index) {
  Error e;
  Ref child(atspi_accessible_get_child_at_index(a, index, e.out()));
  return e.failed() ? nullptr : std::move(child);
}

bool has_state(AtspiAccessible* a, AtspiStateType state) {
  StateSet states(atspi_accessible_get_state_set(a));
  return states && atspi_state_set_contains(states.get(), state);
}

std::uint32_t process_of(AtspiAccessible* a) {
  Error e;
  const guint pid = atspi_accessible_get_process_id(a, e.out());
  return e.failed() ? 0 : pid;
}

std::optional<ScreenRect> extents_of(AtspiAccessible* a) {
  std::unique_ptr<AtspiComponent, Unref> component(atspi_accessible_get_component_iface(a));
  if (!component) return std::nullopt;
  Error e;
  AtspiRect* r = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, e.out());
  if (e.failed() || r == nullptr) {
    g_free(r);
    return std::nullopt;
  }
  const ScreenRect rect{r->x, r->y, r->x + r->width, r->y + r->height};
  g_free(r);
  return rect;
}

bool holds(const ScreenRect& r, std::int32_t x, std::int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

std::optional<std::string> text(gchar* value, const Error& e) {
  if (e.failed() || value == nullptr) {
    g_free(value);
    return std::nullopt;
  }
  std::string out(value);
  g_free(value);
  return out;
}

// The applications to search: the one owning the window, when it is known
// and exposes a tree, else all of them.
std::vector<Ref> applications(AtspiAccessible* desktop, std::uint32_t process_id) {
  std::vector<Ref> all;
  const int n = child_count(desktop);
  for (int k = 0; k < n; ++k) {
    if (Ref app = child_at(desktop, k)) all.push_back(std::move(app));
  }
  if (process_id == 0) return all;
  std::vector<Ref> owned;
  for (auto& app : all) {
    if (process_of(app.get()) == process_id) owned.push_back(std::move(app));
  }
  return owned;
}

Ref find_focused(AtspiAccessible* root, int depth, int& budget) {
  if (--budget < 0 || depth > kMaxFocusSearchDepth) return nullptr;
  if (has_state(root, ATSPI_STATE_FOCUSED)) return Ref(static_cast<AtspiAccessible*>(g_object_ref(root)));
  // Tables and lists that manage their descendants would be walked cell by
  // cell; their focused cell reports through the focus events instead.
  if (has_state(root, ATSPI_STATE_MANAGES_DESCENDANTS)) return nullptr;
  const int n = child_count(root);
  for (int k = 0; k < n && budget > 0; ++k) {
    Ref child = child_at(root, k);
    if (!child) continue;
    if (Ref hit = find_focused(child.get(), depth + 1, budget)) return hit;
  }
  return nullptr;
}

}  // namespace

std::optional<std::int32_t> control_type_of_role(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON: case ATSPI_ROLE_TOGGLE_BUTTON: case ATSPI_ROLE_PUSH_BUTTON_MENU:
      return 50000;  // button
    case ATSPI_ROLE_CALENDAR: case ATSPI_ROLE_DATE_EDITOR: return 50001;
    case ATSPI_ROLE_CHECK_BOX: return 50002;
    case ATSPI_ROLE_COMBO_BOX: return 50003;
    case ATSPI_ROLE_TEXT: case ATSPI_ROLE_ENTRY: case ATSPI_ROLE_PASSWORD_TEXT: case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_AUTOCOMPLETE:
      return 50004;  // edit
    case ATSPI_ROLE_LINK: return 50005;
    case ATSPI_ROLE_IMAGE: case ATSPI_ROLE_ICON: case ATSPI_ROLE_DESKTOP_ICON: case ATSPI_ROLE_IMAGE_MAP:
      return 50006;
    case ATSPI_ROLE_LIST_ITEM: return 50007;
    case ATSPI_ROLE_LIST: case ATSPI_ROLE_LIST_BOX: return 50008;
    case ATSPI_ROLE_MENU: case ATSPI_ROLE_POPUP_MENU: return 50009;
    case ATSPI_ROLE_MENU_BAR: return 50010;
    case ATSPI_ROLE_MENU_ITEM: case ATSPI_ROLE_CHECK_MENU_ITEM: case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
      return 50011;
    case ATSPI_ROLE_PROGRESS_BAR: case ATSPI_ROLE_LEVEL_BAR: return 50012;
    case ATSPI_ROLE_RADIO_BUTTON: return 50013;
    case ATSPI_ROLE_SCROLL_BAR: return 50014;
    case ATSPI_ROLE_SLIDER: case ATSPI_ROLE_DIAL: return 50015;
    case ATSPI_ROLE_SPIN_BUTTON: return 50016;
    case ATSPI_ROLE_STATUS_BAR: return 50017;
    case ATSPI_ROLE_PAGE_TAB_LIST: return 50018;
    case ATSPI_ROLE_PAGE_TAB: return 50019;
    case ATSPI_ROLE_LABEL: case ATSPI_ROLE_STATIC: case ATSPI_ROLE_CAPTION: case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_PARAGRAPH: case ATSPI_ROLE_ACCELERATOR_LABEL:
      return 50020;  // text
    case ATSPI_ROLE_TOOL_BAR: return 50021;
    case ATSPI_ROLE_TOOL_TIP: return 50022;
    case ATSPI_ROLE_TREE: case ATSPI_ROLE_TREE_TABLE: return 50023;
    case ATSPI_ROLE_TREE_ITEM: return 50024;
    case ATSPI_ROLE_UNKNOWN: case ATSPI_ROLE_EXTENDED: return 50025;  // custom
    case ATSPI_ROLE_PANEL: case ATSPI_ROLE_GROUPING: case ATSPI_ROLE_SECTION: case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_LANDMARK: case ATSPI_ROLE_BLOCK_QUOTE: case ATSPI_ROLE_INFO_BAR:
      return 50026;  // group
    case ATSPI_ROLE_TABLE_CELL: case ATSPI_ROLE_TABLE_ROW: return 50029;  // dataitem
    case ATSPI_ROLE_DOCUMENT_FRAME: case ATSPI_ROLE_DOCUMENT_WEB: case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_SPREADSHEET: case ATSPI_ROLE_DOCUMENT_PRESENTATION: case ATSPI_ROLE_DOCUMENT_EMAIL:
    case ATSPI_ROLE_ARTICLE: case ATSPI_ROLE_TERMINAL:
      return 50030;  // document
    case ATSPI_ROLE_FRAME: case ATSPI_ROLE_WINDOW: case ATSPI_ROLE_DIALOG: case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER: case ATSPI_ROLE_COLOR_CHOOSER: case ATSPI_ROLE_FONT_CHOOSER:
      return 50032;  // window
    case ATSPI_ROLE_FILLER: case ATSPI_ROLE_SCROLL_PANE: case ATSPI_ROLE_VIEWPORT: case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_LAYERED_PANE: case ATSPI_ROLE_ROOT_PANE: case ATSPI_ROLE_GLASS_PANE:
    case ATSPI_ROLE_INTERNAL_FRAME: case ATSPI_ROLE_OPTION_PANE: case ATSPI_ROLE_DESKTOP_FRAME:
    case ATSPI_ROLE_CANVAS: case ATSPI_ROLE_DRAWING_AREA: case ATSPI_ROLE_DIRECTORY_PANE: case ATSPI_ROLE_EMBEDDED:
      return 50033;  // pane
    case ATSPI_ROLE_HEADER: case ATSPI_ROLE_FOOTER: return 50034;
    case ATSPI_ROLE_COLUMN_HEADER: case ATSPI_ROLE_ROW_HEADER: case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
      return 50035;  // headeritem
    case ATSPI_ROLE_TABLE: return 50036;
    case ATSPI_ROLE_TITLE_BAR: return 50037;
    case ATSPI_ROLE_SEPARATOR: return 50038;
    default: return std::nullopt;
  }
}

AccessibleElementFacts describe(AtspiAccessible* element) {
  AccessibleElementFacts f;
  {
    Error e;
    gchar* name = atspi_accessible_get_name(element, e.out());
    f.name = text(name, e);
  }
  {
    Error e;
    const AtspiRole role = atspi_accessible_get_role(element, e.out());
    if (!e.failed()) {
      f.control_type = control_type_of_role(role);
      f.is_password = role == ATSPI_ROLE_PASSWORD_TEXT;
    }
  }
  {
    Error e;
    gchar* id = atspi_accessible_get_accessible_id(element, e.out());
    f.automation_id = text(id, e);
  }
  f.bounding_rectangle = extents_of(element);
  {
    Error e;
    const guint pid = atspi_accessible_get_process_id(element, e.out());
    if (!e.failed()) f.process_id = pid;
  }
  return f;
}

Tree::Tree() {
  if (atspi_init() > 1) return;
  // Answers from an application that hangs are given up after a second.
  atspi_set_timeout(1000, 15000);
  Ref desktop(atspi_get_desktop(0));
  if (!desktop) return;
  Error e;
  atspi_accessible_get_child_count(desktop.get(), e.out());
  if (e.failed()) return;
  desktop_ = desktop.release();
  listener_ = atspi_event_listener_new(&Tree::on_focus_event, this, nullptr);
  Error registering;
  atspi_event_listener_register(listener_, "object:state-changed:focused", registering.out());
}

Tree::~Tree() {
  if (listener_ != nullptr) {
    Error e;
    atspi_event_listener_deregister(listener_, "object:state-changed:focused", e.out());
    g_object_unref(listener_);
  }
  if (focused_ != nullptr) g_object_unref(focused_);
  if (desktop_ != nullptr) g_object_unref(desktop_);
}

void Tree::on_focus_event(AtspiEvent* event, void* self_pointer) {
  auto* self = static_cast<Tree*>(self_pointer);
  if (event->source != nullptr) {
    if (event->detail1 != 0) {
      if (self->focused_ != nullptr) g_object_unref(self->focused_);
      self->focused_ = static_cast<AtspiAccessible*>(g_object_ref(event->source));
    } else if (event->source == self->focused_) {
      g_object_unref(self->focused_);
      self->focused_ = nullptr;
    }
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

std::optional<AccessibleElementFacts> Tree::element_at(std::int32_t x, std::int32_t y, std::uint32_t process_id) {
  if (!ok()) return std::nullopt;
  // The window under the point: a showing top-level of the application that
  // owns it, the active one first.
  Ref window;
  for (auto& app : applications(desktop_, process_id)) {
    const int n = child_count(app.get());
    for (int k = 0; k < n; ++k) {
      Ref candidate = child_at(app.get(), k);
      if (!candidate || !has_state(candidate.get(), ATSPI_STATE_SHOWING)) continue;
      if (has_state(candidate.get(), ATSPI_STATE_ICONIFIED)) continue;
      const auto extents = extents_of(candidate.get());
      if (!extents || !holds(*extents, x, y)) continue;
      const bool active = has_state(candidate.get(), ATSPI_STATE_ACTIVE);
      if (!window || active) window = std::move(candidate);
      if (active) break;
    }
  }
  if (!window) return std::nullopt;
  // Down to the innermost element at the point, one level at a time.
  Ref current = std::move(window);
  for (int depth = 0; depth < kMaxPointDepth; ++depth) {
    std::unique_ptr<AtspiComponent, Unref> component(atspi_accessible_get_component_iface(current.get()));
    if (!component) break;
    Error e;
    Ref child(atspi_component_get_accessible_at_point(component.get(), x, y, ATSPI_COORD_TYPE_SCREEN, e.out()));
    if (e.failed() || !child || child.get() == current.get()) break;
    current = std::move(child);
  }
  return describe(current.get());
}

std::optional<AccessibleElementFacts> Tree::focused_element(std::uint32_t process_id) {
  if (!ok()) return std::nullopt;
  if (focused_ != nullptr) {
    // Hold a reference: answering may dispatch a focus event that replaces it.
    Ref cached(static_cast<AtspiAccessible*>(g_object_ref(focused_)));
    if (has_state(cached.get(), ATSPI_STATE_FOCUSED) &&
        (process_id == 0 || process_of(cached.get()) == process_id)) {
      return describe(cached.get());
    }
  }
  // No focus event seen for the window in front (the probe may have started
  // after it): search its active top-level for the focused element.
  int budget = kMaxFocusSearchNodes;
  for (auto& app : applications(desktop_, process_id)) {
    const int n = child_count(app.get());
    for (int k = 0; k < n; ++k) {
      Ref window = child_at(app.get(), k);
      if (!window || !has_state(window.get(), ATSPI_STATE_ACTIVE)) continue;
      if (Ref hit = find_focused(window.get(), 0, budget)) return describe(hit.get());
    }
  }
  return std::nullopt;
}

}  // namespace larkpin::platform::linux_desktop::atspi_tree
