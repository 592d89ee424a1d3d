#pragma once
// A small but complete capture: two images, one step with every trigger field.

#include "capture_records/capture_records.h"

namespace larkpin::capture_records::testing {

NativeAsset sample_asset(std::uint64_t images_before);
NativeStep sample_step();
NativeCaptureManifestV1 sample_manifest();
SessionSnapshot sample_snapshot();

}  // namespace larkpin::capture_records::testing
