/*
 * Holds one process-wide vector width, detected from the processor on first use, which the pixel
 * loops read to choose their form.
 */
#include "capture_backend/internal/vector_width.h"

#include <algorithm>
#include <atomic>

namespace larkpin::capture_backend::internal {

namespace {

VectorWidth widest_available() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return VectorWidth::Avx2;
#endif
#if defined(__SSE2__)
  return VectorWidth::Sse2;
#else
  return VectorWidth::None;
#endif
}

std::atomic<VectorWidth>& width_in_use() {
  static std::atomic<VectorWidth> width{widest_available()};
  return width;
}

}  // namespace

VectorWidth vector_width() { return width_in_use().load(std::memory_order_relaxed); }

// std::min relies on the enumerators running from narrow to wide. A later call may widen the limit
// again.
void limit_vector_width(VectorWidth widest) { width_in_use() = std::min(widest, widest_available()); }

}  // namespace larkpin::capture_backend::internal
