#pragma once
// The manifest a finished session writes, from the session record itself:
// desktop and device sessions keep these fields under the same names, and
// finish with the same manifest.

#include "capture_records/manifest.h"

namespace larkpin::capture_records {

template <class Session>
NativeCaptureManifestV1 session_manifest(const Session& session) {
  return NativeCaptureManifestV1{.protocol_version = 1,
                                 .session_id = session.session_id,
                                 .project_id = session.project_id,
                                 .title = session.title,
                                 .created_at = session.created_at,
                                 .source = session.source,
                                 .canvas = session.canvas,
                                 .assets = session.assets,
                                 .steps = session.steps};
}

}  // namespace larkpin::capture_records
