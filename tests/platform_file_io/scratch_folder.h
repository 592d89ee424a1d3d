/*
 * Gives a test its own temporary folder for as long as the object lives, and reads or writes whole
 * files as raw bytes.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed afterwards,
// and the plain file helpers the tests check results with.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace larkpin::platform::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "larkpin-file-io-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so pattern holds the final name once it
    // succeeds; path_ is left empty when it fails.
    path_ = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes can be read back at
  // once.
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace larkpin::platform::testing
