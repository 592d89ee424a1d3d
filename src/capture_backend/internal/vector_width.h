#pragma once
// How wide the vectors of the pixel loops are: AVX2 where the processor has
// it (checked at run time; the program is built for plain x86-64), SSE2
// (every x86-64 has it) otherwise, none on other processors.

namespace larkpin::capture_backend::internal {

enum class VectorWidth { None, Sse2, Avx2 };

// The processor's widest unless a test narrowed it, so that every form is
// checked on one machine.
VectorWidth vector_width();
// Never wider than the processor has. Before any pixel work starts.
void limit_vector_width(VectorWidth widest);

}  // namespace larkpin::capture_backend::internal
