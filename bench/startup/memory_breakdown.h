#pragma once
// Where the memory of the program and its web processes goes: proportional
// set size per process and per class of mapping, read from /proc.
//
// The proportional size of a shared library depends on how many other
// processes on the machine map it too (other web engines, other test runs),
// so it drifts with the machine's load. Where /proc shows physical page
// numbers (as root), the tree's distinct pages are counted as well: each
// page the tree holds once, whoever else maps it; that figure does not drift.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace larkpin::bench {

// The classes in the order they are reported; a mapping goes to the first
// class whose marker its path contains.
struct MappingClass {
  std::string_view name;
  std::vector<std::string_view> markers;
};

inline const std::vector<MappingClass>& mapping_classes() {
  static const std::vector<MappingClass> classes = {
      {"webkit", {"libwebkit2gtk"}},
      {"jsc", {"libjavascriptcoregtk"}},
      {"llvm", {"libLLVM"}},  // the software GL's compiler
      {"gl", {"/dri/", "libEGL", "libGL", "libgallium", "libglapi", "libepoxy"}},
      {"flite", {"libflite"}},  // speech voices
      {"icu", {"libicu"}},
      {"gtk", {"libgtk-3", "libgdk-3"}},
      {"fonts", {".ttf", ".otf", ".ttc", ".pcf", "fontconfig"}},
      {"shm", {"/memfd:", "/dev/shm/", "/SYSV"}},
      {"libs", {".so"}},
  };
  return classes;
}

inline std::string class_of_mapping(std::string_view path) {
  if (path.empty() || path.front() == '[') return "anon";  // heap, stacks, unnamed
  for (const MappingClass& c : mapping_classes()) {
    for (std::string_view marker : c.markers) {
      if (path.find(marker) != std::string_view::npos) return std::string(c.name);
    }
  }
  return "files";
}

// The role of a process of the tree, from its name (the kernel keeps 15 bytes).
inline std::string role_of(std::string_view comm, bool is_root) {
  if (is_root) return "main";
  if (comm.starts_with("WebKitWebProces")) return "web";
  if (comm.starts_with("WebKitNetworkPr")) return "network";
  return "other";
}

struct ProcessMemory {
  std::string role;
  double pss_mb = 0, rss_mb = 0;
  std::map<std::string, double> pss_mb_by_class;
  std::map<std::string, double> pss_mb_by_library;  // file name of each shared library mapped
};

struct TreeMemory {
  std::vector<ProcessMemory> processes;
  double pss_mb = 0, rss_mb = 0;
  double distinct_mb = 0;  // zero when /proc hides the page numbers
  std::map<std::string, double> pss_mb_by_class;
};

inline std::string read_proc_text(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The root and every process below it.
inline std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::string stat = read_proc_text("/proc/" + std::to_string(pid) + "/stat");
      auto close = stat.rfind(')');
      if (close == std::string::npos || close + 2 >= stat.size()) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      parent[pid] = ppid;
    }
    ::closedir(proc);
  }
  std::vector<pid_t> tree;
  for (auto [pid, ppid] : parent) {
    pid_t p = pid;
    while (p > 1 && p != root) p = parent.count(p) ? parent[p] : 0;
    if (p == root) tree.push_back(pid);
  }
  return tree;
}

inline bool is_mapping_header(std::string_view line) {
  auto dash = line.find('-');
  auto space = line.find(' ');
  return dash != std::string_view::npos && space != std::string_view::npos && dash < space &&
         line.find_first_not_of("0123456789abcdef") == dash;
}

// Fields of a header line: range, perms, offset, device, inode, path.
inline std::string_view path_of_header(std::string_view line) {
  std::size_t at = 0;
  for (int field = 0; field < 5; ++field) {
    at = line.find(' ', at);
    if (at == std::string_view::npos) return {};
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return {};
  }
  return line.substr(at);
}

// "libavcodec.so.59" for a mapping of /usr/lib/…/libavcodec.so.59.37.100;
// empty for anything that is not a shared library.
inline std::string library_name(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto so = file.find(".so");
  if (so == std::string_view::npos) return {};
  auto end = file.find('.', so + 4);
  return std::string(file.substr(0, end == std::string_view::npos ? file.size() : end));
}

inline double kb_field(std::string_view line, std::string_view key) {
  return line.starts_with(key) ? std::atof(std::string(line.substr(key.size())).c_str()) : -1;
}

inline ProcessMemory memory_of_process(pid_t pid, bool is_root) {
  ProcessMemory m;
  std::string comm = read_proc_text("/proc/" + std::to_string(pid) + "/comm");
  m.role = role_of(comm, is_root);
  std::istringstream smaps(read_proc_text("/proc/" + std::to_string(pid) + "/smaps"));
  std::string line, current = "anon", library;
  while (std::getline(smaps, line)) {
    if (is_mapping_header(line)) {
      std::string_view path = path_of_header(line);
      current = class_of_mapping(path);
      library = library_name(path);
    } else if (double kb = kb_field(line, "Pss:"); kb >= 0) {
      m.pss_mb_by_class[current] += kb / 1024.0;
      if (!library.empty()) m.pss_mb_by_library[library] += kb / 1024.0;
      m.pss_mb += kb / 1024.0;
    } else if (double rss = kb_field(line, "Rss:"); rss >= 0) {
      m.rss_mb += rss / 1024.0;
    }
  }
  return m;
}

// Adds the process's present pages to the set; false when the page numbers
// are hidden (they read as zero without the right to see them).
inline bool add_distinct_pages(pid_t pid, std::unordered_set<std::uint64_t>& pages) {
  std::istringstream maps(read_proc_text("/proc/" + std::to_string(pid) + "/maps"));
  int fd = ::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  bool visible = true;
  std::string line;
  std::vector<std::uint64_t> entries;
  while (visible && std::getline(maps, line)) {
    if (path_of_header(line) == "[vsyscall]") continue;
    std::uint64_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2) continue;
    entries.resize((to - from) / page);
    ssize_t want = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
    if (::pread(fd, entries.data(), static_cast<std::size_t>(want), static_cast<off_t>(from / page * 8)) != want) continue;
    for (std::uint64_t e : entries) {
      if (!(e >> 63)) continue;  // not present
      std::uint64_t frame = e & ((std::uint64_t{1} << 55) - 1);
      if (frame == 0) {
        visible = false;
        break;
      }
      pages.insert(frame);
    }
  }
  ::close(fd);
  return visible;
}

inline TreeMemory memory_of_tree(pid_t root) {
  TreeMemory tree;
  std::unordered_set<std::uint64_t> pages;
  bool visible = true;
  for (pid_t pid : process_tree(root)) {
    ProcessMemory m = memory_of_process(pid, pid == root);
    tree.pss_mb += m.pss_mb;
    tree.rss_mb += m.rss_mb;
    for (auto& [name, mb] : m.pss_mb_by_class) tree.pss_mb_by_class[name] += mb;
    tree.processes.push_back(std::move(m));
    visible = visible && add_distinct_pages(pid, pages);
  }
  if (visible) tree.distinct_mb = static_cast<double>(pages.size()) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
  return tree;
}

// One line per process, largest class first: "web 97.3 (webkit 34.5, llvm 19.8, …)".
inline std::string breakdown_text(const TreeMemory& tree) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(1);
  for (const ProcessMemory& m : tree.processes) {
    std::vector<std::pair<double, std::string>> parts;
    for (auto& [name, mb] : m.pss_mb_by_class) parts.emplace_back(mb, name);
    std::sort(parts.rbegin(), parts.rend());
    out << (out.tellp() > 0 ? "; " : "") << m.role << ' ' << m.pss_mb << " (";
    bool first = true;
    for (auto& [mb, name] : parts) {
      if (mb < 0.5) continue;
      out << (first ? "" : ", ") << name << ' ' << mb;
      first = false;
    }
    out << ')';
  }
  return out.str();
}

}  // namespace larkpin::bench
