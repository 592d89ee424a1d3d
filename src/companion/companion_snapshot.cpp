/*
 * Writes the snapshot as one JSON object through a lambda that the writer helper calls. Each step
 * hands back a failed write result at once, so nothing further is written after an error.
 */
#include "companion/companion_snapshot.h"

#include "json/writer.h"

namespace larkpin::companion {

std::string companion_snapshot_text(const CompanionSnapshot& s) {
  return json::compact_text([&](json::Writer& w) -> json::WriteResult {
    if (auto r = w.begin_object(); !r) return r;
    if (auto r = w.field_u64("port", s.port); !r) return r;
    if (auto r = w.field_bool("loopbackOnly", s.loopback_only); !r) return r;
    if (auto r = w.field_bool("serverRunning", s.server_running); !r) return r;
    if (auto r = w.field_bool("paired", s.paired); !r) return r;
    if (auto r = w.field_bool("connected", s.connected); !r) return r;
    if (auto r = w.field_bool("recording", s.recording); !r) return r;
    // An unset optional writes no key at all, not a null, whereas false flags and zero counters
    // are still written. A set but empty string also gets its key.
    if (s.session_id) {
      if (auto r = w.field("sessionId", *s.session_id); !r) return r;
    }
    if (s.pairing_code) {
      if (auto r = w.field("pairingCode", *s.pairing_code); !r) return r;
    }
    if (auto r = w.field_u64("acceptedEvents", s.accepted_events); !r) return r;
    if (auto r = w.field_u64("rejectedEvents", s.rejected_events); !r) return r;
    if (s.last_error) {
      if (auto r = w.field("lastError", *s.last_error); !r) return r;
    }
    return w.end_object();
  });
}

}  // namespace larkpin::companion
