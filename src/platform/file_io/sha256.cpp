/*
 * Every file digest ends in one read loop, which feeds an EVP context piece by piece and writes
 * the final digest as hex. The overloads differ only in how they reach the file: by path, beneath
 * a folder, or already open. Bytes in memory skip the loop and take a single EVP call.
 */
#include "platform/file_io/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

namespace larkpin::platform {

namespace {

// Lets unique_ptr free the context on every early return.
struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Two digits a byte, high half first: 0xa7 gives "a7".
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

// The digest library sets no errno; it fails only when it cannot allocate.
std::unexpected<IoError> digest_failure() { return std::unexpected(IoError::from_text("SHA-256 digest failed")); }

}  // namespace

std::string sha256_hex(std::span<const char> bytes) {
  // Sized for the largest digest EVP knows; length tells how much is used, 32 bytes for SHA-256.
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return lower_hex(std::span<const unsigned char>(digest.data(), length));
}

namespace {

std::expected<std::string, IoError> sha256_of(ReadableFile& file) {
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return digest_failure();
  // On the heap: the threads that hash need not carry 64 KiB of stack for it.
  std::vector<char> buffer(kDigestReadBytes);
  for (;;) {
    auto read = file.read(buffer);
    if (!read) {
      // An interrupted read delivered nothing, so it is repeated with the digest state unchanged.
      if (read.error().os_code == EINTR) continue;
      return std::unexpected(std::move(read.error()));
    }
    if (*read == 0) break;
    // Only the bytes just read count: after a short read the rest of the buffer still holds an
    // earlier piece.
    if (EVP_DigestUpdate(context.get(), buffer.data(), *read) != 1) return digest_failure();
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return digest_failure();
  return lower_hex(std::span<const unsigned char>(digest.data(), length));
}

// Takes the result of an open as it comes, so both path overloads pass on its failure here. It
// owns the file, which closes when the digest is done.
std::expected<std::string, IoError> sha256_of(std::expected<std::unique_ptr<ReadableFile>, IoError> file) {
  if (!file) return std::unexpected(std::move(file.error()));
  return sha256_of(**file);
}

}  // namespace

std::expected<std::string, IoError> sha256_file_hex(FileSystem& files, const std::filesystem::path& path) {
  return sha256_of(files.open_for_reading(path, LinkPolicy::Follow));
}

std::expected<std::string, IoError> sha256_file_hex(FileSystem& files, const PathBeneath& file) {
  return sha256_of(files.open_for_reading_beneath(file.folder, file.relative, LinkPolicy::Refuse));
}

std::expected<std::string, IoError> sha256_file_hex(ReadableFile& file) {
  // The caller may have read from the file already. Afterwards its position is at the end, so a
  // further read needs its own seek.
  if (auto start = file.seek_to(0); !start) return std::unexpected(std::move(start.error()));
  return sha256_of(file);
}

}  // namespace larkpin::platform
