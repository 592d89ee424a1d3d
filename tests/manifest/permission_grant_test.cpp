/*
 * Pins what the built-in permission authority lets the main window do. The fixture builds the
 * authority for each test; the tests then read the grant itself, ask about single operations by
 * key, window and origin, and count the permissions of each module's manifest. Adding or removing
 * a granted operation or a permission means changing the numbers here on purpose.
 */
#include <gtest/gtest.h>

#include "manifest/permission_grant.h"

namespace larkpin::manifest {
namespace {

class Grant : public ::testing::Test {
 protected:
  PermissionAuthority authority_ = *build_permission_authority();
  // Passes the same label for both window arguments and assumes a local origin unless told
  // otherwise.
  bool allows(const char* key, const char* window, OriginContext origin = OriginContext::Local) {
    return authority_.allows(key, window, window, origin);
  }
};

TEST_F(Grant, TheMainWindowHoldsExactly95Operations) {
  EXPECT_EQ(authority_.grant().allowed.size(), 95u);
  EXPECT_TRUE(authority_.grant().denied.empty());
  EXPECT_FALSE(authority_.grant().own_commands_under_grant);
  // One entry per key: no operation is granted twice.
  for (const auto& [key, entries] : authority_.grant().allowed) EXPECT_EQ(entries.size(), 1u) << key;
  for (const char* key : {"events.listen", "events.unlisten", "windows.set_title", "windows.start_dragging",
                          "windows.toggle_maximize", "drag-out.start_drag", "tray.set_icon", "paths.join"}) {
    EXPECT_TRUE(allows(key, "main")) << key;
  }
}

TEST_F(Grant, OtherWindowsOriginsAndOperationsAreRefused) {
  EXPECT_FALSE(allows("events.listen", "countdown"));
  // Labels are compared whole and with case, so neither "Main" nor "main2" passes for "main".
  EXPECT_FALSE(allows("events.listen", "Main"));
  EXPECT_FALSE(allows("events.listen", "main2"));
  // The same key and window that pass locally are refused for a remote origin.
  EXPECT_FALSE(allows("events.listen", "main", OriginContext::Remote));
  for (const char* key : {"windows.close", "windows.set_size", "windows.hide", "windows.create", "dialogs.open",
                          "deep-link.current", "global-shortcuts.register", "web-views.create", "application.hide"}) {
    EXPECT_FALSE(allows(key, "main")) << key;
  }
}

TEST_F(Grant, CarriesOneManifestPerModuleWithItsPermissions) {
  const auto& manifests = authority_.manifests();
  EXPECT_EQ(manifests.size(), 14u);
  // The size check above and the lookup of each of these 14 names together leave no room for an
  // unlisted module.
  std::map<std::string, std::size_t> expected = {
      {"core", 0},       {"application", 30}, {"events", 8},    {"images", 10},   {"menus", 44},
      {"paths", 16},     {"resources", 2},    {"tray", 24},     {"web-views", 36}, {"windows", 156},
      {"deep-link", 8},  {"dialogs", 10},     {"drag-out", 2},  {"global-shortcuts", 10}};
  for (const auto& [name, count] : expected) {
    ASSERT_TRUE(manifests.contains(name)) << name;
    EXPECT_EQ(manifests.at(name).permissions.size(), count) << name;
  }
  // A default set can be far smaller than the module's permissions, 28 against 156 here, or empty
  // as for global-shortcuts.
  EXPECT_EQ(manifests.at("windows").default_set.size(), 28u);
  EXPECT_TRUE(manifests.at("global-shortcuts").default_set.empty());
  EXPECT_EQ(manifests.at("deep-link").default_set, std::vector<std::string>{"allow-current"});
}

}  // namespace
}  // namespace larkpin::manifest
