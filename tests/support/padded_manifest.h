#pragma once
// A record file made huge yet still valid: a leading member of empty arrays,
// `"padding":[[],[],...]`, the shape whose value tree costs the most per byte
// of text (some 21 times). Written in pieces, so that the test holds none of
// it when it measures.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace larkpin::test_support {

// object_text is a JSON object; the file it becomes is about size_bytes long.
inline std::uint64_t write_padded_object(const std::filesystem::path& file, std::string_view object_text,
                                         std::uint64_t size_bytes) {
  if (!object_text.starts_with('{')) throw std::invalid_argument("the padding leads the members of an object");
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::string piece;
  for (int k = 0; k < 100000; ++k) piece += "[],";
  out << "{\"padding\":[";
  for (std::uint64_t written = object_text.size(); written + piece.size() < size_bytes; written += piece.size()) out << piece;
  out << "[]]";
  const std::string_view members = object_text.substr(1);
  if (members.find_first_not_of(" \t\r\n}") != std::string_view::npos) out << ',';
  out << members;
  out.close();
  return std::filesystem::file_size(file);
}

}  // namespace larkpin::test_support
