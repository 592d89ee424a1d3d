/*
 * Checks how hash sources are merged into the page's content security policy, and which file paths
 * the asset scope admits. Both work from settings passed in, so the tests use the program's own
 * settings or a small policy made up on the spot.
 */
#include <gtest/gtest.h>

#include "manifest/security_settings.h"

namespace larkpin::manifest {
namespace {

TEST(PagePolicy, AddsTheScriptHashAndLeavesStylesAsConfigured) {
  std::vector<CspHashSource> hashes = {{CspHashKind::Script, "'sha256-abc='"}};
  EXPECT_EQ(page_policy(security_settings(), hashes),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset: http://asset.localhost; "
            "script-src 'self' 'sha256-abc='");
  // Without hashes the configured text must come back unchanged.
  EXPECT_EQ(page_policy(security_settings(), {}), security_settings().content_security_policy);
}

TEST(PagePolicy, ADirectiveGainsSelfBeforeAnAddedSource) {
  SecuritySettings settings;
  settings.content_security_policy = "style-src 'unsafe-inline'; script-src https://x";
  // Directives keep their order. Each gains 'self' in front where it lacks it, and the hash goes
  // at the end, after the sources already there.
  EXPECT_EQ(page_policy(settings, {{CspHashKind::Style, "'sha256-s='"}, {CspHashKind::Script, "'sha256-j='"}}),
            "style-src 'self' 'unsafe-inline' 'sha256-s='; script-src 'self' https://x 'sha256-j='");
}

TEST(AssetScope, AdmitsExactlyWhatLiesBelowTheDataFolder) {
  const std::filesystem::path data = "/home/u/.local/share/com.larkpin.desktop";
  struct Case {
    const char* path;
    bool admitted;
  };
  // The refusals cover the folder itself, a sibling whose name merely starts the same
  // ("desktop2"), and a path that begins inside but climbs out through "..".
  for (Case c : {Case{"/home/u/.local/share/com.larkpin.desktop/captures/s/assets/a.png", true},
                 Case{"/home/u/.local/share/com.larkpin.desktop/settings.json", true},
                 Case{"/home/u/.local/share/com.larkpin.desktop", false},
                 Case{"/home/u/.local/share/com.larkpin.desktop2/x.png", false},
                 Case{"/home/u/.local/share/com.larkpin.desktop/../secret.png", false},
                 Case{"/etc/passwd", false}, Case{"/home/u/Pictures/a.png", false}}) {
    EXPECT_EQ(in_asset_scope(security_settings(), data, c.path), c.admitted) << c.path;
  }
}

}  // namespace
}  // namespace larkpin::manifest
