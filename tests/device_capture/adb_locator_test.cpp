/*
 * Checks where adb is looked for and in which order, with the environment and the executable check
 * both answered from memory, so the result does not depend on the machine. Each table row
 * describes one small world, and locate() turns it into the two callbacks that find_adb takes. The
 * second test asks adb_candidates for its whole list instead, which shows the order and the
 * removal of duplicates without any file check.
 */
#include "device_capture/bridge/adb_locator.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace larkpin::device_capture {
namespace {

using Environment = std::map<std::string, std::string>;

// One search and its answer. A found of nullopt means that the search has to come back empty.
struct LocatorCase {
  const char* name;
  Environment environment;
  std::optional<std::string> custom;
  std::set<std::string> executable_files;
  std::optional<std::string> found;
};

std::optional<std::filesystem::path> locate(const LocatorCase& c) {
  // A variable missing from the map reads as unset, while one mapped to "" reads as set but empty.
  // The empty ANDROID_HOME row needs that difference.
  auto env = [&c](std::string_view name) -> std::optional<std::string> {
    auto it = c.environment.find(std::string(name));
    if (it == c.environment.end()) return std::nullopt;
    return it->second;
  };
  // Paths are compared as exact text, so a candidate spelled "/sdk2//platform-tools/adb" would
  // miss. That is how the trailing separator row also checks the way the path is joined.
  auto file = [&c](const std::filesystem::path& path) { return c.executable_files.contains(path.native()); };
  return find_adb(c.custom, env, file);
}

TEST(FindAdb, FollowsTheSearchOrder) {
  // Where a row lists two executable files, one is a decoy that a wrong order, or an accepted
  // empty or relative entry, would return. With PATH "bin:/usr/bin" both bin/adb and /usr/bin/adb
  // exist, and only the second may be found.
  const LocatorCase cases[] = {
      {"third of four PATH entries", {{"PATH", "/a:/b:/c/bin:/d"}}, std::nullopt, {"/c/bin/adb", "/d/adb"}, "/c/bin/adb"},
      {"custom path names the executable itself",
       {{"PATH", "/usr/bin"}},
       "/opt/tools/my-adb",
       {"/opt/tools/my-adb", "/usr/bin/adb"},
       "/opt/tools/my-adb"},
      {"custom path missing: the search goes on", {{"PATH", "/usr/bin"}}, "/opt/none/adb", {"/usr/bin/adb"}, "/usr/bin/adb"},
      {"custom path ~/ against HOME", {{"HOME", "/home/u"}}, "~/sdk/adb", {"/home/u/sdk/adb"}, "/home/u/sdk/adb"},
      {"custom path ~/ against USERPROFILE without HOME",
       {{"USERPROFILE", "/profile"}},
       "~/adb",
       {"/profile/adb"},
       "/profile/adb"},
      {"a lone tilde is not expanded", {{"HOME", "/home/u"}}, "~", {"/home/u"}, std::nullopt},
      {"ANDROID_SDK_ROOT before ANDROID_HOME",
       {{"ANDROID_SDK_ROOT", "/sdk1"}, {"ANDROID_HOME", "/sdk2/"}},
       std::nullopt,
       {"/sdk1/platform-tools/adb", "/sdk2/platform-tools/adb"},
       "/sdk1/platform-tools/adb"},
      {"ANDROID_HOME with a trailing separator",
       {{"ANDROID_HOME", "/sdk2/"}},
       std::nullopt,
       {"/sdk2/platform-tools/adb"},
       "/sdk2/platform-tools/adb"},
      {"SDK under home before PATH",
       {{"HOME", "/home/u"}, {"PATH", "/usr/bin"}},
       std::nullopt,
       {"/home/u/Library/Android/sdk/platform-tools/adb", "/usr/bin/adb"},
       "/home/u/Library/Android/sdk/platform-tools/adb"},
      {"nothing anywhere", {{"PATH", "/usr/bin"}, {"HOME", "/home/u"}}, std::nullopt, {}, std::nullopt},
      // No relative candidate: an empty or relative entry would run an adb
      // from the working folder.
      {"empty ANDROID_HOME is not tried", {{"ANDROID_HOME", ""}}, std::nullopt, {"platform-tools/adb"}, std::nullopt},
      {"empty PATH entry is not tried", {{"PATH", ":/usr/bin"}}, std::nullopt, {"adb"}, std::nullopt},
      {"relative PATH entry is not tried", {{"PATH", "bin:/usr/bin"}}, std::nullopt, {"bin/adb", "/usr/bin/adb"}, "/usr/bin/adb"},
      {"relative custom path is not tried", {}, "tools/adb", {"tools/adb"}, std::nullopt},
      {"empty custom path is not tried", {{"PATH", "/usr/bin"}}, "", {"", "/usr/bin/adb"}, "/usr/bin/adb"},
  };
  for (const auto& c : cases) {
    auto found = locate(c);
    if (c.found) {
      ASSERT_TRUE(found.has_value()) << c.name;
      EXPECT_EQ(found->native(), *c.found) << c.name;
    } else {
      EXPECT_FALSE(found.has_value()) << c.name << ": " << found.value_or("").native();
    }
  }
}

TEST(AdbCandidates, EachCandidateOnceInOrder) {
  // Both SDK variables name /h/sdk and PATH holds /x twice, so each pair must shrink to one
  // candidate, kept at its first position.
  Environment environment{{"HOME", "/h"}, {"ANDROID_HOME", "/h/sdk"}, {"ANDROID_SDK_ROOT", "/h/sdk"}, {"PATH", "/x:/x:/y"}};
  auto env = [&](std::string_view name) -> std::optional<std::string> {
    auto it = environment.find(std::string(name));
    if (it == environment.end()) return std::nullopt;
    return it->second;
  };
  std::vector<std::string> texts;
  // The custom path is taken as it stands, with no "adb" joined to it, and leads the list.
  for (const auto& p : adb_candidates(std::string("/c/adb"), env)) texts.push_back(p.native());
  // Duplicates are judged by exact text: the two Library entries differ only in "sdk" and "Sdk",
  // and both stay.
  const std::vector<std::string> expected = {"/c/adb",
                                             "/h/sdk/platform-tools/adb",
                                             "/h/AppData/Local/Android/Sdk/platform-tools/adb",
                                             "/h/Library/Android/sdk/platform-tools/adb",
                                             "/h/Library/Android/Sdk/platform-tools/adb",
                                             "/x/adb",
                                             "/y/adb"};
  EXPECT_EQ(texts, expected);
}

}  // namespace
}  // namespace larkpin::device_capture
