#pragma once
// Which of the shell's own operations a page may call. The grant names
// operation keys ("windows.set_title"), each allowed for local content in the
// window labelled "main"; nothing is granted to another window or to remote
// content. The program's own commands stand outside the grant.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace larkpin::manifest {

enum class OriginContext : std::uint8_t { Local, Remote };

// A glob pattern over window labels, kept with its source text.
class LabelPattern {
 public:
  static std::optional<LabelPattern> compile(std::string source);
  bool matches(std::string_view label) const;
  const std::string& source() const { return source_; }

 private:
  std::string source_;
};

struct GrantEntry {
  OriginContext origin = OriginContext::Local;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  std::optional<std::uint64_t> scope;
};

struct ResolvedGrant {
  std::map<std::string, std::vector<GrantEntry>> allowed;
  std::map<std::string, std::vector<GrantEntry>> denied;
  std::map<std::uint64_t, std::vector<std::string>> command_scopes;
  std::map<std::string, std::vector<std::string>> global_scopes;
  bool own_commands_under_grant = false;
};

struct Permission {
  std::string name;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionManifest {
  std::vector<std::string> default_set;
  std::map<std::string, Permission> permissions;
};

class PermissionAuthority {
 public:
  PermissionAuthority(std::map<std::string, PermissionManifest> manifests, ResolvedGrant grant)
      : manifests_(std::move(manifests)), grant_(std::move(grant)) {}

  // Whether the shell may carry out the operation for this caller.
  bool allows(std::string_view operation_key, std::string_view window_label, std::string_view webview_label,
              OriginContext origin) const;

  const ResolvedGrant& grant() const { return grant_; }
  const std::map<std::string, PermissionManifest>& manifests() const { return manifests_; }

 private:
  std::map<std::string, PermissionManifest> manifests_;
  ResolvedGrant grant_;
};

// The authority compiled into the program; fails only if a pattern does not compile.
std::optional<PermissionAuthority> build_permission_authority();

}  // namespace larkpin::manifest
