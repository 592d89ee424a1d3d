/*
 * Converts device targets between JSON and the struct, and argument values into device types.
 * Reading goes through one shape table, while writing lists the fields by hand. A new field
 * therefore has to be added in both places.
 */
#include "commands/device_target.h"

namespace larkpin::commands {

namespace {
// The field order here is also the order of the array form. Adding a field changes the template
// count and the count in the message too.
const json::RecordShape<DeviceTarget, 4> kShape(
    "struct DeviceTarget", "struct DeviceTarget with 4 elements", json::UnknownKeys::Refuse,
    {json::field<&DeviceTarget::id>("id"), json::field<&DeviceTarget::name>("name"),
     json::field<&DeviceTarget::platform>("platform"), json::field<&DeviceTarget::connection>("connection")});
}

json::Result<void> read_json(json::Deserializer& d, DeviceTarget& out) { return kShape.read(d, out); }

json::WriteResult write_json(json::Writer& w, const DeviceTarget& t) {
  if (auto r = w.begin_object(); !r) return r;
  if (auto r = w.field("id", t.id); !r) return r;
  if (auto r = w.field("name", t.name); !r) return r;
  if (auto r = w.field("platform", capture_records::word(t.platform)); !r) return r;
  if (auto r = w.field("connection", capture_records::word(t.connection)); !r) return r;
  return w.end_object();
}

json::Result<DeviceTarget> parse_device_target(json::Value value) { return json::from_value<DeviceTarget>(std::move(value)); }

json::Result<DevicePlatform> parse_device_platform(json::Value value) {
  return json::from_value<DevicePlatform>(std::move(value));
}

}  // namespace larkpin::commands
