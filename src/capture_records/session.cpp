/*
 * Turns session state into JSON text. The text functions at the end pass a lambda to
 * json::compact_text or json::pretty_text, which supplies the writer that the write_json overloads
 * fill. The list overload calls the single-record one for its elements, so a session has the same
 * members in a list as in the recovered-partial text. Members appear in the order of the
 * statements, and the first failed write is returned at once, leaving the object or array
 * unclosed.
 */
#include "capture_records/session.h"

namespace larkpin::capture_records {

json::WriteResult write_json(json::Writer& w, const SessionSnapshot& s) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.field("sessionId", s.session_id); !e) return e;
  if (auto e = w.key("status"); !e) return e;
  if (auto e = write_json(w, s.status); !e) return e;
  if (auto e = w.key("targetKind"); !e) return e;
  if (auto e = write_json(w, s.target_kind); !e) return e;
  if (auto e = w.key("canvas"); !e) return e;
  if (auto e = write_json(w, s.canvas); !e) return e;
  if (auto e = w.field_u64("assetCount", s.asset_count); !e) return e;
  if (auto e = w.field_u64("stepCount", s.step_count); !e) return e;
  if (auto e = w.key("lastStepType"); !e) return e;
  // The key is already written here, so a missing step type still needs a value: null keeps the
  // member present, and the optional is dereferenced only when it holds something.
  if (auto e = s.last_step_type ? write_json(w, *s.last_step_type) : w.null(); !e) return e;
  if (auto e = w.field_bool("automaticSteps", s.automatic_steps); !e) return e;
  if (auto e = w.field_bool("accessibilityGranted", s.accessibility_granted); !e) return e;
  if (auto e = w.field("directory", s.directory); !e) return e;
  if (auto e = w.key("lastAssetPath"); !e) return e;
  if (auto e = s.last_asset_path ? w.string(*s.last_asset_path) : w.null(); !e) return e;
  if (auto e = w.key("lastError"); !e) return e;
  if (auto e = s.last_error ? write_json(w, *s.last_error) : w.null(); !e) return e;
  return w.end_object();
}

json::WriteResult write_json(json::Writer& w, const RecoverableSession& s) {
  if (auto e = w.begin_object(); !e) return e;
  if (auto e = w.field("sessionId", s.session_id); !e) return e;
  if (auto e = w.key("status"); !e) return e;
  if (auto e = write_json(w, s.status); !e) return e;
  if (auto e = w.field_u64("assetCount", s.asset_count); !e) return e;
  if (auto e = w.field_u64("stepCount", s.step_count); !e) return e;
  if (auto e = w.field("directory", s.directory); !e) return e;
  if (auto e = w.field_bool("corrupt", s.corrupt); !e) return e;
  if (auto e = w.field_bool("olderThan30Days", s.older_than_30_days); !e) return e;
  return w.end_object();
}

// With no sessions the loop does not run and the result is an empty array, not null.
json::WriteResult write_json(json::Writer& w, const std::vector<RecoverableSession>& sessions) {
  if (auto e = w.begin_array(); !e) return e;
  for (const RecoverableSession& s : sessions) {
    if (auto e = write_json(w, s); !e) return e;
  }
  return w.end_array();
}

std::string snapshot_text(const SessionSnapshot& snapshot) {
  return json::compact_text([&](json::Writer& w) { return write_json(w, snapshot); });
}

std::string recoverable_sessions_text(const std::vector<RecoverableSession>& sessions) {
  return json::compact_text([&](json::Writer& w) { return write_json(w, sessions); });
}

std::string recovered_partial_text(const RecoverableSession& session) {
  std::string text = json::pretty_text([&](json::Writer& w) { return write_json(w, session); });
  // The pretty text gets its line end here, after the writer is done; the two compact forms add
  // none.
  text += '\n';
  return text;
}

}  // namespace larkpin::capture_records
