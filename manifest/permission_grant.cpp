/*
 * Decides which operations a page may call. One table of modules and their operations feeds two
 * results: manifests that name an allow and a deny permission per operation, and a resolved grant
 * keyed by "module.operation". PermissionAuthority::allows answers from the resolved grant alone,
 * so editing a manifest's default set does not change its answers. Label patterns tie each grant
 * entry to the windows or web views it covers.
 */
#include "manifest/permission_grant.h"

#include <fnmatch.h>

#include <array>

namespace larkpin::manifest {

namespace {

// One row of the table. Both lists get allow and deny permissions in manifest_of, but only the
// granted list reaches the resolved grant.
struct ModuleOperations {
  const char* module;
  std::vector<const char*> granted;  // in the module's default set (or granted beside it)
  // Named in the manifest but absent from the grant, so allows() refuses them. Moving a name from
  // here to granted opens that operation to the main window.
  std::vector<const char*> other;
};

// Every module and plug-in that offers operations to pages, with the
// operations it offers. The granted ones are the default set, except where
// noted below.
const std::vector<ModuleOperations>& modules() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid for both loops in build_permission_authority.
  static const std::vector<ModuleOperations> all = {
      {"application",
       {"name", "version", "identifier", "shell_version", "bundle_type", "supports_multiple_windows", "listen",
        "unlisten"},
       {"show", "hide", "set_theme", "set_dock_visibility", "data_store_identifiers", "remove_data_store",
        "default_window_icon"}},
      {"events", {"listen", "unlisten", "emit", "emit_to"}, {}},
      {"images", {"from_pixels", "from_bytes", "from_path", "pixels", "size"}, {}},
      {"menus",
       {"new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
        "set_as_application_menu", "set_as_window_menu", "set_as_window_list_menu", "set_as_help_menu", "text",
        "set_text", "is_enabled", "set_enabled", "set_accelerator", "is_checked", "set_checked", "set_icon"},
       {}},
      {"paths",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
       {}},
      {"resources", {"close"}, {}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"},
       {}},
      {"web-views",
       {"list", "position", "size", "toggle_devtools"},
       {"create", "create_window", "set_size", "set_position", "set_focus", "set_zoom", "set_background_color",
        "close", "reparent", "clear_browsing_data", "hide", "show", "print", "set_auto_resize"}},
      {"windows",
       {"list", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size", "is_fullscreen",
        "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_maximizable",
        "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title", "theme",
        "activity_name", "scene_identifier", "current_monitor", "primary_monitor", "available_monitors",
        "monitor_from_point", "cursor_position", "toggle_maximize", "set_title", "start_dragging"},
       {"create", "center", "request_user_attention", "set_enabled", "set_resizable", "set_maximizable",
        "set_minimizable", "set_closable", "maximize", "unmaximize", "minimize", "unminimize", "show", "hide",
        "close", "destroy", "set_decorations", "set_shadow", "set_effects", "set_always_on_top",
        "set_always_on_bottom", "set_visible_on_all_workspaces", "set_content_protected", "set_size",
        "set_min_size", "set_max_size", "set_size_constraints", "set_position", "set_fullscreen",
        "set_simple_fullscreen", "set_focus", "set_focusable", "set_skip_taskbar", "set_cursor_grab",
        "set_cursor_visible", "set_cursor_icon", "set_cursor_position", "set_ignore_cursor_events",
        "start_resize_dragging", "set_progress_bar", "set_badge_count", "set_overlay_icon", "set_badge_label",
        "set_icon", "set_title_bar_style", "set_theme", "set_background_color", "toggle_visible"}},
      {"deep-link", {}, {"current", "register", "unregister", "is_registered"}},
      {"dialogs", {}, {"open", "save", "message"}},
      {"drag-out", {"start_drag"}, {}},
      {"global-shortcuts", {}, {"register", "register_all", "unregister", "unregister_all", "is_registered"}},
  };
  return all;
}

// Turns one table row into a manifest. The operation "emit" of the events module becomes
// "allow-emit" and "deny-emit", and "allow-emit" also joins the default set because the operation
// is in the granted list.
PermissionManifest manifest_of(const ModuleOperations& m) {
  PermissionManifest manifest;
  auto add = [&](const std::string& op) {
    manifest.permissions["allow-" + op] = Permission{"allow-" + op, {op}, {}};
    manifest.permissions["deny-" + op] = Permission{"deny-" + op, {}, {op}};
  };
  for (const char* op : m.granted) add(op);
  for (const char* op : m.other) add(op);
  // A string_view makes the comparisons below compare text; comparing the raw pointers would
  // compare addresses.
  std::string_view name = m.module;
  if (name == "dialogs") {
    // Three of the message permissions name the one message operation.
    for (const char* alias : {"ask", "confirm"}) {
      manifest.permissions[std::string("allow-") + alias] = Permission{std::string("allow-") + alias, {"message"}, {}};
      manifest.permissions[std::string("deny-") + alias] = Permission{std::string("deny-") + alias, {}, {"message"}};
    }
    // Written out by hand because this module's granted list is empty and the general loop would
    // leave the set empty. It does not add to the resolved grant, which is built from the granted
    // list.
    manifest.default_set = {"allow-open", "allow-save", "allow-message", "allow-ask", "allow-confirm"};
  } else if (name == "deep-link") {
    // "current" sits in the other list, so the general loop would not pick it up.
    manifest.default_set = {"allow-current"};
  } else {
    for (const char* op : m.granted) {
      // Title and window drag are granted beside the windows default set.
      if (name == "windows" && (std::string_view(op) == "set_title" || std::string_view(op) == "start_dragging")) continue;
      manifest.default_set.push_back(std::string("allow-") + op);
    }
  }
  return manifest;
}

}  // namespace

// An empty source is the one input refused here; the pattern text itself is interpreted later by
// fnmatch.
std::optional<LabelPattern> LabelPattern::compile(std::string source) {
  if (source.empty()) return std::nullopt;
  LabelPattern pattern;
  pattern.source_ = std::move(source);
  return pattern;
}

bool LabelPattern::matches(std::string_view label) const {
  // The label is copied because a string_view need not end in a null byte, which fnmatch requires.
  // With no flags set, "*" also matches slashes and leading dots. A pattern without wildcards,
  // such as "main", matches that exact label alone. Any nonzero result, including an error, counts
  // as no match.
  return fnmatch(source_.c_str(), std::string(label).c_str(), 0) == 0;
}

// Refuses unless some grant entry fits. A local call to "windows.set_title" from a window and web
// view both labelled "main" is allowed, while "windows.close" has no entry in the grant and is
// refused whatever the labels.
bool PermissionAuthority::allows(std::string_view operation_key, std::string_view window_label,
                                 std::string_view webview_label, OriginContext origin) const {
  std::string key(operation_key);
  // A denial is tested first and looks at neither label nor origin, so it overrides every grant of
  // the same key.
  if (grant_.denied.contains(key)) return false;
  auto it = grant_.allowed.find(key);
  if (it == grant_.allowed.end()) return false;
  for (const GrantEntry& entry : it->second) {
    if (entry.origin != origin) continue;
    // Either label is enough: a matching web view passes whatever its window is called, and a
    // matching window passes for whichever web view it holds.
    for (const LabelPattern& p : entry.webviews) {
      if (p.matches(webview_label)) return true;
    }
    for (const LabelPattern& p : entry.windows) {
      if (p.matches(window_label)) return true;
    }
  }
  return false;
}

std::optional<PermissionAuthority> build_permission_authority() {
  std::map<std::string, PermissionManifest> manifests;
  // Names the default sets of nine modules in the form "module:default". The deep-link, dialogs,
  // drag-out and global-shortcuts modules are left out of this group and have just their own
  // manifests.
  manifests["core"].default_set = {"application:default", "events:default", "images:default", "menus:default",
                                   "paths:default", "resources:default", "tray:default", "web-views:default",
                                   "windows:default"};
  // Assigning by module name would replace the "core" entry above if a module were ever given that
  // name.
  for (const ModuleOperations& m : modules()) manifests[m.module] = manifest_of(m);

  auto main_window = LabelPattern::compile("main");
  // Passes a refused pattern on to generated_app_context, which reports it as an invalid window
  // pattern. It matters once the constant is edited, since "main" is not empty.
  if (!main_window) return std::nullopt;
  ResolvedGrant grant;
  for (const ModuleOperations& m : modules()) {
    for (const char* op : m.granted) {
      // The key has to be spelled as callers of allows() spell it, with a dot. The module prefix
      // keeps equal names apart, as in "application.listen" and "events.listen". Entries are made
      // for the local origin only, so a call from another origin finds the key but no entry that
      // fits. Nothing is put in the denied set here.
      grant.allowed[std::string(m.module) + "." + op].push_back(GrantEntry{OriginContext::Local, {*main_window}, {}, {}});
    }
  }
  return PermissionAuthority(std::move(manifests), std::move(grant));
}

}  // namespace larkpin::manifest
