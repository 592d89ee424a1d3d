#include "capture_records/capture_command_error.h"

namespace larkpin::capture_records {

json::WriteResult write_json(json::Writer& writer, const CaptureCommandError& error) {
  if (auto r = writer.begin_object(); !r) return r;
  if (auto r = writer.field("code", error.code); !r) return r;
  if (auto r = writer.field("message", error.message); !r) return r;
  if (auto r = writer.field("recovery", error.recovery); !r) return r;
  return writer.end_object();
}

}  // namespace larkpin::capture_records
