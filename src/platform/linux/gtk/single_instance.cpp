/*
 * Decides by a file lock whether this process is the primary one, and otherwise hands its start to
 * the process that is. The claim opens and locks the file; the winner binds a socket and returns a
 * listener that owns both descriptors, while a loser encodes its start, connects, sends and waits
 * for a one-byte answer. The listener accepts on the main loop, reads and decodes on a detached
 * thread, and posts the decoded start back to the main loop. Connections made before start() is
 * called wait in the socket's backlog.
 */
#include "platform/linux/gtk/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "base/io_error.h"
#include "base/thread_names.h"
#include "platform/linux/gtk/main_loop.h"

namespace larkpin::gtk {

namespace {

// Both limits are checked while decoding, before a text is stored. The count includes the working
// directory, so at most 4095 arguments pass.
constexpr std::uint32_t kMaxTexts = 4096;
constexpr std::uint32_t kMaxText = 1 << 20;

// The lowest byte goes first whatever the machine's own order: 258 (0x0102) becomes 02 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Reads errno when called, so it must come before any cleanup that could change it.
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A stream socket may take only part of the bytes, so the view shrinks by what was sent and the
// loop goes on. MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that
// would end the process.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// End of stream, an error and a timeout all end the reading alike, so callers must judge the bytes
// they get. The limit is tested before each read, so the result can exceed it by up to 4095 bytes.
std::string read_until_eof(int fd, std::size_t limit) {
  std::string out;
  char buffer[4096];
  while (out.size() < limit) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// The limit applies to each blocking send or receive, not to the whole exchange.
void set_timeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null must fit too: with Linux's 108-byte field a path of 107 bytes passes and
  // one of 108 is refused.
  if (path.native().size() >= sizeof address.sun_path) return std::unexpected("socket path too long: " + path.string());
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// Owns the lock for as long as it lives: closing lock_fd_ gives up the primary role, so the
// listener must be kept while the program runs.
class SocketListener final : public SingleInstanceListener {
 public:
  SocketListener(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
  // The source goes first because its callback holds a bare pointer to this object. The lock is
  // released last, when this process no longer listens. The socket file stays behind for the next
  // primary to unlink.
  ~SocketListener() override {
    if (source_) g_source_remove(source_);
    ::close(listen_fd_);
    ::close(lock_fd_);
  }

  void start(std::function<void(ForwardedStart)> callback) override {
    callback_ = std::move(callback);
    source_ = g_unix_fd_add(listen_fd_, G_IO_IN, &SocketListener::on_ready, this);
  }

 private:
  static gboolean on_ready(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<SocketListener*>(data);
    // The listening socket is non-blocking, so a client that vanished before this call cannot
    // stall the main loop. The accepted socket is blocking, which the reading thread relies on for
    // its timeouts.
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return G_SOURCE_CONTINUE;
    // Only this user's processes may hand over a start.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
      ::close(client);
      return G_SOURCE_CONTINUE;
    }
    // The reading happens on a thread of its own so a stalled sender cannot
    // hold up the main loop; the start itself is handled on the main loop.
    auto callback = self->callback_;
    // The thread gets the descriptor and a copy of the callback but not the listener, so the
    // listener may be destroyed while a read is still under way.
    std::thread([client, callback] {
      name_current_thread(thread_names::kInstanceListener);
      set_timeouts(client, 5);
      std::string bytes = read_until_eof(client, kMaxText * 2);
      auto start = decode_forwarded_start(bytes);
      // The answer confirms that the start was decoded, not that the callback has run. A malformed
      // message gets no answer, and the sender then reports failure.
      if (start) (void)write_all(client, "1");
      ::close(client);
      if (start && callback) post_to_main([callback, start = std::move(*start)]() mutable { callback(std::move(start)); });
    }).detach();
    // Keeps the source installed for the next connection; the error paths above do the same.
    return G_SOURCE_CONTINUE;
  }

  int lock_fd_;
  int listen_fd_;
  guint source_ = 0;
  std::function<void(ForwardedStart)> callback_;
};

// Success means the other process answered "1". Only a failed connect is tried again; once
// connected, a failed exchange is final, so a start is not sent twice.
std::expected<void, std::string> forward(const std::filesystem::path& socket_path, const ForwardedStart& start) {
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());
  std::string message = encode_forwarded_start(start);
  // The running process may hold the lock but not listen yet (it is starting).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno_text("socket"));
    // Twice the receiver's 5 seconds, so the receiver's read times out before this side stops
    // waiting for the answer.
    set_timeouts(fd, 10);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      // The shutdown after the send gives the receiver its end of stream; without it the receiver
      // would wait for more bytes until its timeout, while this side waits for the answer.
      bool sent = write_all(fd, message);
      ::shutdown(fd, SHUT_WR);
      std::string ack = sent ? read_until_eof(fd, 16) : std::string();
      ::close(fd);
      if (ack == "1") return {};
      return std::unexpected(std::string("the running Larkpin Desktop did not take the start"));
    }
    // Saved before the close, which may overwrite errno.
    int error = errno;
    ::close(fd);
    if (std::chrono::steady_clock::now() > deadline) {
      return std::unexpected("cannot reach the running Larkpin Desktop: " + std::string(std::strerror(error)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string encode_forwarded_start(const ForwardedStart& start) {
  std::string out;
  // One more than the arguments, for the working directory. Directory "/a" with the single
  // argument "x" gives count 2, then length 2 and "/a", then length 1 and "x": 4 + 6 + 5 = 15
  // bytes.
  put_u32(out, static_cast<std::uint32_t>(start.args.size() + 1));
  put_u32(out, static_cast<std::uint32_t>(start.working_directory.size()));
  out += start.working_directory;
  for (const std::string& arg : start.args) {
    put_u32(out, static_cast<std::uint32_t>(arg.size()));
    out += arg;
  }
  return out;
}

std::expected<ForwardedStart, std::string> decode_forwarded_start(std::string_view bytes) {
  std::size_t at = 0;
  auto u32 = [&]() -> std::optional<std::uint32_t> {
    // The position never passes the end, so this unsigned subtraction cannot wrap; comparing at +
    // 4 with the size is avoided.
    if (bytes.size() - at < 4) return std::nullopt;
    std::uint32_t v = 0;
    // The cast to unsigned char stops a byte of 0x80 or more from being sign-extended into the
    // higher bits. Bytes 2c 01 00 00 give 44 + 256 = 300.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    at += 4;
    return v;
  };
  auto count = u32();
  // Zero is refused because the working directory must be there; a count of 1 is a start with no
  // arguments.
  if (!count || *count == 0 || *count > kMaxTexts) return std::unexpected(std::string("bad text count"));
  std::vector<std::string> texts;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto length = u32();
    if (!length || *length > kMaxText || bytes.size() - at < *length) return std::unexpected(std::string("truncated text"));
    texts.emplace_back(bytes.substr(at, *length));
    at += *length;
  }
  // The texts must use up the message exactly, so a wrong count is not taken for a shorter valid
  // start.
  if (at != bytes.size()) return std::unexpected(std::string("trailing bytes"));
  ForwardedStart start;
  start.working_directory = std::move(texts.front());
  start.args.assign(std::make_move_iterator(texts.begin() + 1), std::make_move_iterator(texts.end()));
  return start;
}

std::expected<std::filesystem::path, std::string> private_runtime_folder(const std::filesystem::path& folder) {
  const std::string shown = folder.string();
  // The result tells a new folder from an existing one: only a new one has its mode set below, an
  // existing one must already pass the checks.
  bool created = ::mkdir(folder.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) {
    return std::unexpected("cannot create the runtime folder " + shown + ": " + IoError::from_errno(errno).message);
  }
  // Opened without following a link, then checked on the open descriptor:
  // what is checked is what the lock and the socket will live in.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    struct stat link_info {};
    // Looks at the name only to choose the message, since opening has already failed. It comes
    // before the ENOTDIR test because Linux can report that error for a link too.
    if (::lstat(folder.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
      return std::unexpected("the runtime folder " + shown + " is a symbolic link");
    }
    if (error == ENOTDIR) return std::unexpected("the runtime folder " + shown + " is not a folder");
    return std::unexpected("cannot open the runtime folder " + shown + ": " + IoError::from_errno(error).message);
  }
  struct stat info {};
  std::optional<std::string> refusal;
  // A folder this process just made may carry a narrower mode from the umask.
  if (created) (void)::fchmod(fd, 0700);
  if (::fstat(fd, &info) != 0) {
    refusal = "cannot read the runtime folder " + shown + ": " + IoError::from_errno(errno).message;
  } else if (!S_ISDIR(info.st_mode)) {
    refusal = "the runtime folder " + shown + " is not a folder";
  } else if (info.st_uid != ::geteuid()) {
    refusal = "the runtime folder " + shown + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
  } else if ((info.st_mode & 07777) != 0700) {
    // The mask keeps the set-id and sticky bits, so 1700 is refused as well as 0755. Four octal
    // digits and the null fit the buffer.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    refusal = "the runtime folder " + shown + " is not private (mode " + mode + ", not 0700)";
  }
  ::close(fd);
  if (refusal) return std::unexpected(*refusal);
  return folder;
}

std::expected<std::filesystem::path, std::string> user_runtime_dir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  // An empty or relative value counts as unset.
  if (xdg && *xdg == '/') return std::filesystem::path(xdg);
  return private_runtime_folder("/tmp/larkpin-runtime-" + std::to_string(::geteuid()));
}

std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& runtime_dir,
                                                                const ForwardedStart& this_start) {
  std::filesystem::path lock_path = runtime_dir / "com.larkpin.desktop.lock";
  std::filesystem::path socket_path = runtime_dir / "com.larkpin.desktop.sock";
  // The file's existence means nothing; the flock on it is the claim. The kernel drops the lock
  // when the holder ends, even by a crash, so a leftover file does not block the next start.
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return std::unexpected(errno_text(("cannot open " + lock_path.string()).c_str()));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(lock_fd);
    // Only EWOULDBLOCK means that another process holds the lock; any other error is reported
    // without trying to forward.
    if (error != EWOULDBLOCK) return std::unexpected("cannot lock " + lock_path.string() + ": " + std::strerror(error));
    auto forwarded = forward(socket_path, this_start);
    if (!forwarded) return std::unexpected(forwarded.error());
    return InstanceClaim{InstanceRole::Forwarded, nullptr};
  }
  // Holding the lock, any socket file left is from a process that ended.
  ::unlink(socket_path.c_str());
  auto address = socket_address(socket_path);
  if (!address) {
    ::close(lock_fd);
    return std::unexpected(address.error());
  }
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // The mode is set before listen, so no client can connect while the socket file still has the
  // mode from the umask.
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listen_fd, 16) != 0) {
    std::string text = errno_text(("cannot listen on " + socket_path.string()).c_str());
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return std::unexpected(text);
  }
  // Both descriptors now belong to the listener; the failure paths above close them themselves.
  return InstanceClaim{InstanceRole::Primary, std::make_unique<SocketListener>(lock_fd, listen_fd)};
}

}  // namespace larkpin::gtk
