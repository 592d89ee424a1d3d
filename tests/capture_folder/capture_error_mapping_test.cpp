/*
 * Pins how failures of file, JSON and PNG writing, of a closed worker channel and of the capture
 * back end become a CaptureCommandError with a code, a message and a recovery. Plain text is
 * classified by what it says, an I/O error by its number when it carries one, and a back-end error
 * by its kind. The two parameterized suites compare code and recovery through word_of, while the
 * plain tests compare whole records. In each road the message has to arrive unchanged beside the
 * code chosen for it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "capture_folder/capture_error_mapping.h"

namespace larkpin::capture_folder {
namespace {

using capture_backend::CaptureError;

struct TextCase {
  const char* message;
  const char* code;
  const char* recovery;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it a failing case would be shown as the raw bytes of three pointers.
void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.message << '"'; }

class TextRule : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextRule, ClassifiesByTheMessageAndKeepsItWhole) {
  const TextCase& c = GetParam();
  CaptureCommandError error = capture_error_from_text(c.message);
  EXPECT_EQ(word_of(error.code), c.code);
  EXPECT_EQ(word_of(error.recovery), c.recovery);
  EXPECT_EQ(error.message, c.message);
}

// Either the phrase "No space left" or the number 28 is enough for disk_full, and the number may
// stand anywhere: in "(os error 280) then (os error 28)" the search has to go on after the first
// number fails to match. The phrase is matched with its capital, so "no space left on device"
// without a number falls to file_write_failed, as does the empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRule,
    ::testing::Values(TextCase{"No space left on device (os error 28)", "disk_full", "free_space"},
                      TextCase{"write failed: No space left", "disk_full", "free_space"},
                      TextCase{"disk is full (os error 28)", "disk_full", "free_space"},
                      TextCase{"os error 28", "disk_full", "free_space"},
                      TextCase{"os error 28; later os error 5", "disk_full", "free_space"},
                      TextCase{"(os error 280) then (os error 28)", "disk_full", "free_space"},
                      // 28 is matched as the whole error number, not as the first digits of another.
                      TextCase{"Unknown error 280 (os error 280)", "file_write_failed", "retry"},
                      TextCase{"Unknown error 2800 (os error 2800)", "file_write_failed", "retry"},
                      TextCase{"디스크 공간이 부족합니다. (os error 112)", "file_write_failed", "retry"},
                      TextCase{"no space left on device", "file_write_failed", "retry"},
                      TextCase{"failed to write whole buffer", "file_write_failed", "retry"},
                      TextCase{"", "file_write_failed", "retry"}));

// from_errno builds the system's text followed by the number in brackets, and these comparisons
// hold that spelling fixed together with the code and the recovery.
TEST(IoErrors, MapTheirDisplayText) {
  CaptureCommandError full = capture_error_from_io(IoError::from_errno(ENOSPC));
  EXPECT_EQ(full, (CaptureCommandError{CaptureErrorCode::DiskFull, "No space left on device (os error 28)",
                                       Recovery::FreeSpace}));

  CaptureCommandError denied = capture_error_from_io(IoError::from_errno(EACCES));
  EXPECT_EQ(denied, (CaptureCommandError{CaptureErrorCode::FileWriteFailed, "Permission denied (os error 13)",
                                         Recovery::Retry}));

  EXPECT_EQ(capture_error_from_json(IoError::write_zero()),
            (CaptureCommandError{CaptureErrorCode::FileWriteFailed, "failed to write whole buffer", Recovery::Retry}));
  // The PNG road is handed text and no number, so the disk-full answer here can come only from
  // reading that text.
  EXPECT_EQ(capture_error_from_png("No space left on device (os error 28)").code, CaptureErrorCode::DiskFull);
}

// An error that carries its number is told by it, whatever its text says; one
// without a number came from elsewhere as text and is read by the text rule.
TEST(IoErrors, AreToldByTheirNumberWhenTheyCarryOne) {
  struct Case {
    IoError error;
    CaptureErrorCode code;
    Recovery recovery;
  };
  // EDQUOT, a used-up quota, counts as a full disk just like ENOSPC. The third case sets number
  // against text: EIO with a text that names error 28 stays FileWriteFailed, while the same text
  // without a number gives DiskFull.
  const Case cases[] = {
      {IoError::from_errno(EDQUOT), CaptureErrorCode::DiskFull, Recovery::FreeSpace},
      {IoError{ENOSPC, "write of the step image failed"}, CaptureErrorCode::DiskFull, Recovery::FreeSpace},
      {IoError{EIO, "No space left on device (os error 28)"}, CaptureErrorCode::FileWriteFailed, Recovery::Retry},
      {IoError::from_text("No space left on device (os error 28)"), CaptureErrorCode::DiskFull, Recovery::FreeSpace},
      {IoError::from_text("Input/output error (os error 5)"), CaptureErrorCode::FileWriteFailed, Recovery::Retry},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capture_error_from_io(c.error), (CaptureCommandError{c.code, c.error.message, c.recovery})) << c.error.message;
    EXPECT_EQ(capture_error_from_json(c.error), (CaptureCommandError{c.code, c.error.message, c.recovery}))
        << c.error.message;
  }
}

TEST(ClosedWorkerChannel, GivesAFixedTextAndReleasesTheUndeliveredMessage) {
  // The weak pointer does not keep the message alive, so after the move the call holds the only
  // owner.
  auto message = std::make_shared<int>(7);
  std::weak_ptr<int> watch = message;
  CaptureCommandError error = capture_error_from_send(std::move(message));
  EXPECT_EQ(error,
            (CaptureCommandError{CaptureErrorCode::FileWriteFailed, "sending on a closed channel", Recovery::Retry}));
  // Fails if the call leaves the moved-in message with its caller or stores it somewhere, since
  // either would keep an owner.
  EXPECT_TRUE(watch.expired());
}

// The expected record in its words, as the web interface reads it.
struct ExpectedWords {
  const char* code;
  const char* message;
  const char* recovery;
};

struct PlatformCase {
  CaptureError error;
  ExpectedWords expected;
};

// Prints only the expected code, so the two capture_failed cases look alike in a failure report
// and are told apart by their index.
void PrintTo(const PlatformCase& c, std::ostream* os) { *os << c.expected.code; }

class BackEndTable : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(BackEndTable, IsLookedUpByKindAlone) {
  const CaptureCommandError error = capture_error_from_platform(GetParam().error);
  const ExpectedWords& expected = GetParam().expected;
  EXPECT_EQ(word_of(error.code), expected.code);
  EXPECT_EQ(error.message, expected.message);
  EXPECT_EQ(word_of(error.recovery), expected.recovery);
}

// Each named kind has one fixed text and one recovery, while a message error brings its own text
// and gets capture_failed with retry. The text about error 28 shows the difference from the text
// rule, which would answer disk_full and free_space for the same words.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackEndTable,
    ::testing::Values(
        PlatformCase{CaptureError::picker_cancelled(), {"picker_cancelled", "capture picker cancelled", "choose_again"}},
        PlatformCase{CaptureError::wrong_target_kind(),
                     {"invalid_target", "picker returned a different target kind", "choose_again"}},
        PlatformCase{CaptureError::permission_denied(),
                     {"permission_denied", "capture permission denied", "open_settings"}},
        PlatformCase{CaptureError::target_closed(), {"target_closed", "selected target is closed", "choose_again"}},
        PlatformCase{CaptureError::message("invalid target dimensions"),
                     {"capture_failed", "invalid target dimensions", "retry"}},
        // A back-end text is never read by the text rule.
        PlatformCase{CaptureError::message("No space left on device (os error 28)"),
                     {"capture_failed", "No space left on device (os error 28)", "retry"}},
        PlatformCase{CaptureError::input_monitoring_unavailable(),
                     {"input_monitoring_unavailable", "input monitoring event tap unavailable", "manual_mode"}}));

}  // namespace
}  // namespace larkpin::capture_folder
