#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "smart_capture/io/capture_folder_writer.h"

namespace larkpin::smart_capture {

namespace {

constexpr std::size_t kReadChunkBytes = 65536;

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string lower_hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0f];
  }
  return text;
}

// The digest library reports no errno; its failures can only mean it could
// not allocate or set up, which the text rule files as a failed write.
std::unexpected<CaptureCommandError> digest_failure() {
  return std::unexpected(capture_error_from_text("SHA-256 digest failed"));
}

}  // namespace

std::expected<std::string, CaptureCommandError> sha256_file_hex(platform::FileSystem& files,
                                                                const std::filesystem::path& path) {
  auto file = files.open_for_reading(path, platform::LinkPolicy::Follow);
  if (!file) return std::unexpected(capture_error_from_io(file.error()));

  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return digest_failure();

  // On the heap: the worker threads that hash screenshots need not carry
  // 64 KiB of stack for it.
  std::vector<char> chunk(kReadChunkBytes);
  for (;;) {
    auto read = (*file)->read(chunk);
    if (!read) {
      if (read.error().os_code == EINTR) continue;
      return std::unexpected(capture_error_from_io(read.error()));
    }
    if (*read == 0) break;
    if (EVP_DigestUpdate(context.get(), chunk.data(), *read) != 1) return digest_failure();
  }

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &digest_length) != 1) return digest_failure();
  return lower_hex(std::span<const unsigned char>(digest.data(), digest_length));
}

}  // namespace larkpin::smart_capture
