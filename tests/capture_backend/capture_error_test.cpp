// The six display texts of the back-end's errors.

#include "capture_backend/capture_error.h"

#include <gtest/gtest.h>

namespace larkpin::capture_backend {
namespace {

// message() hands its text through unchanged, even when it is empty, while the other five
// constructors have fixed texts. The grab and monitor tests compare errors with the same wordings,
// so a changed text has to be changed there too.
TEST(CaptureErrorText, TheSixTexts) {
  EXPECT_EQ(CaptureError::picker_cancelled().text(), "capture picker cancelled");
  EXPECT_EQ(CaptureError::wrong_target_kind().text(), "picker returned a different target kind");
  EXPECT_EQ(CaptureError::permission_denied().text(), "capture permission denied");
  EXPECT_EQ(CaptureError::target_closed().text(), "selected target is closed");
  EXPECT_EQ(CaptureError::message("could not read the captured pixels").text(), "could not read the captured pixels");
  EXPECT_EQ(CaptureError::input_monitoring_unavailable().text(), "input monitoring event tap unavailable");
  EXPECT_EQ(CaptureError::message("").text(), "");
}

}  // namespace
}  // namespace larkpin::capture_backend
