#pragma once
// The highest resident memory of this process, as the kernel counts it, for
// tests that bound what a call may hold at once. A sanitizer's shadow memory
// grows with every allocation, so those builds define kPeakMemoryMeaningful
// false and the tests skip the check there.

#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace larkpin::test_support {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeakMemoryMeaningful = false;
#else
inline constexpr bool kPeakMemoryMeaningful = true;
#endif

// VmHWM of this process since the last reset, in bytes; 0 when unknown.
inline std::uint64_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// The peak starts again from what is resident now (the kernel's "5" to
// clear_refs). Heap an earlier test freed is handed back first: left
// resident, it would be used again unseen and hide what a call takes.
inline void reset_peak_resident_bytes() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// How far the resident peak of this process rises during call.
template <class Call>
std::uint64_t peak_growth_bytes(Call&& call) {
  reset_peak_resident_bytes();
  const std::uint64_t before = peak_resident_bytes();
  call();
  return peak_resident_bytes() - before;
}

}  // namespace larkpin::test_support
