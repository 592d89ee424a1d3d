#pragma once
// What GET / and below serve: the built web interface. For now the files of a
// folder (the web project's build output); the embedded asset table takes
// this place once it exists.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace larkpin::host {

struct StaticFile {
  std::string content_type;
  std::string bytes;
};

class StaticContent {
 public:
  virtual ~StaticContent() = default;
  // path: the request path without query, starting with "/".
  virtual std::optional<StaticFile> find(std::string_view path) const = 0;
};

class FolderContent final : public StaticContent {
 public:
  FolderContent(platform::FileSystem& files, std::filesystem::path root) : files_(files), root_(std::move(root)) {}
  // Only what lies beneath the folder, reached through no link leading out.
  std::optional<StaticFile> find(std::string_view path) const override;

 private:
  platform::FileSystem& files_;
  std::filesystem::path root_;
};

std::string content_type_of(const std::filesystem::path& path);

}  // namespace larkpin::host
