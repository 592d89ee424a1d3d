#pragma once
// Every text of the clip recorder: one prefix, then a detail. The texts are
// user-facing wording and are kept exactly as written, the prefix included
// (with its final space).

#include <string>

#include "base/io_error.h"
#include "capture_backend/capture_error.h"
#include "platform/media_error.h"
#include "platform/media_module.h"

namespace larkpin::capture_backend::recorder_text {

inline constexpr const char* kPrefix = "영상 녹화: ";

inline constexpr const char* kTimedOut = "timed out waiting on channel";
inline constexpr const char* kClosedEmpty = "channel is empty and sending half is closed";
inline constexpr const char* kSendClosed = "sending on a closed channel";
inline constexpr const char* kRecorderEnded = "녹화 작업이 종료되었습니다.";
inline constexpr const char* kRecorderAborted = "녹화 작업이 비정상 종료되었습니다.";
inline constexpr const char* kClipAlreadyOpen = "이미 기록 중인 클립이 있습니다.";
inline constexpr const char* kSystemSound = "시스템 소리를 열 수 없습니다. 소리 포함을 끄거나 출력 장치를 확인하세요: ";
// The description a missing output device carries, with the library's code.
inline constexpr const char* kNoOutputDevice = "기본 오디오 출력 장치를 찾지 못했습니다.";
// A media module that does not load, each followed by the module's path (the
// dynamic loader's own text, which names it, where there is one).
inline constexpr const char* kMediaModuleMissing = "미디어 모듈을 찾을 수 없습니다: ";
inline constexpr const char* kMediaModuleNotLoadable = "미디어 모듈을 불러올 수 없습니다: ";
inline constexpr const char* kMediaModuleNoEntry = "미디어 모듈이 아닌 파일입니다: ";
// With the module's version and the program's.
inline constexpr const char* kMediaModuleWrongVersion = "미디어 모듈의 버전({})이 프로그램이 쓰는 버전({})과 다릅니다: ";

// The description, one space and the code as "(0x" and eight upper-case
// hexadecimal digits ")"; the code alone when the description is empty.
std::string platform_error_text(const platform::MediaError& error);

// The prefixed texts.
CaptureError prefixed(std::string detail);
CaptureError prefixed(const platform::MediaError& error);
CaptureError prefixed(const IoError& error);
CaptureError system_sound(const platform::MediaError& error);
CaptureError media_module(const platform::MediaModuleError& error);

}  // namespace larkpin::capture_backend::recorder_text
