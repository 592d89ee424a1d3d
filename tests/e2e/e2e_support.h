#pragma once
// What the end-to-end tests read back from a finished capture and from the
// test host's answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "json/json.h"
#include "platform/file_io/sha256.h"

namespace larkpin::e2e {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string sha256_hex(const std::string& bytes) { return platform::sha256_hex(bytes); }

// The "ok" value of an answer, or a failure naming the answer.
inline json::Value ok_value(const std::string& answer) {
  auto parsed = json::parse_value(answer);
  EXPECT_TRUE(parsed && parsed->find("ok")) << answer;
  if (!parsed || !parsed->find("ok")) return json::Value();
  return *parsed->find("ok");
}

}  // namespace larkpin::e2e
