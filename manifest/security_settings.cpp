/*
 * Holds the fixed page policy and asset scope, builds the policy text sent with a page, and tests
 * file paths against the scope. page_policy splits the configured text into directives, merges the
 * page's hash sources into them and joins them again in their original order. No state is kept
 * between calls, so the settings are passed in each time.
 */
#include "manifest/security_settings.h"

#include <sstream>

namespace larkpin::manifest {

namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Splits at semicolons, then at whitespace; a part without a word, such as the one after a
// trailing semicolon, yields no directive.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  std::stringstream all{std::string(policy)};
  std::string part;
  while (std::getline(all, part, ';')) {
    std::stringstream words(part);
    Directive d;
    if (!(words >> d.name)) continue;
    std::string source;
    while (words >> source) d.sources.push_back(source);
    directives.push_back(std::move(d));
  }
  return directives;
}

void add_sources(std::vector<Directive>& directives, const std::string& name, const std::vector<std::string>& sources) {
  // Without hashes the directive is not created, so a policy lacking script-src leaves scripts to
  // default-src.
  if (sources.empty()) return;
  Directive* target = nullptr;
  for (Directive& d : directives) {
    if (d.name == name) target = &d;
  }
  if (!target) {
    directives.push_back(Directive{name, {}});
    target = &directives.back();
  }
  bool has_self = false;
  for (const std::string& s : target->sources) has_self = has_self || s == "'self'";
  if (!has_self) target->sources.insert(target->sources.begin(), "'self'");
  target->sources.insert(target->sources.end(), sources.begin(), sources.end());
}

}  // namespace

SecuritySettings security_settings() {
  SecuritySettings settings;
  settings.content_security_policy =
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset: http://asset.localhost";
  settings.asset_scope = {"$APPDATA/**"};
  return settings;
}

std::string page_policy(const SecuritySettings& settings, const std::vector<CspHashSource>& hashes) {
  std::vector<Directive> directives = parse_policy(settings.content_security_policy);
  std::vector<std::string> scripts, styles;
  for (const CspHashSource& h : hashes) (h.kind == CspHashKind::Script ? scripts : styles).emplace_back(h.text);
  add_sources(directives, "script-src", scripts);
  add_sources(directives, "style-src", styles);
  std::string out;
  for (const Directive& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) out += " " + s;
  }
  return out;
}

bool in_asset_scope(const SecuritySettings& settings, const std::filesystem::path& app_data_folder,
                    const std::filesystem::path& canonical_path) {
  for (const std::string& pattern : settings.asset_scope) {
    if (pattern != "$APPDATA/**") continue;
    // Component-wise, so a sibling folder sharing the name as a prefix is outside.
    auto base = app_data_folder.lexically_normal();
    auto path = canonical_path.lexically_normal();
    auto b = base.begin(), p = path.begin();
    // An empty last component comes from a trailing slash, so the base /data/app/ compares like
    // /data/app.
    for (; b != base.end() && !b->empty(); ++b, ++p) {
      if (p == path.end() || *b != *p) break;
    }
    // The base must be used up and a named component must remain: for /data/app, the path
    // /data/app/x.png passes, while /data/app itself and /data/app2/x.png do not.
    bool below = (b == base.end() || b->empty()) && p != path.end() && !p->empty();
    if (below) return true;
  }
  return false;
}

}  // namespace larkpin::manifest
