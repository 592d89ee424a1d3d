/*
 * Turns a pending action, with the page event that may belong to it, into a committed step. The
 * accessibility probe and the page's rectangle are first combined into one element, without the
 * session lock. Under the lock the step then takes the newest picture as its before image,
 * captures a new one as its after image, and maps point and rectangle onto the canvas. The journal
 * line is written before the session's list of steps grows. A failure under the lock marks the
 * session failed and is published.
 */
#include "smart_capture/worker/step_building.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "capture_folder/capture_folder_writer.h"
#include "capture_folder/file_bound_checks.h"
#include "capture_records/journal.h"
#include "smart_capture/worker/settled_asset.h"

namespace larkpin::smart_capture {

namespace {

bool finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// Window origin, content offset and page position simply add up, so page units are taken to equal
// screen pixels. A window at 100 with dx 8 and a rectangle at 20 gives 128.
FloatRect page_rect_at_offset(const capture_records::CompanionSemanticEvent& e, const capture_records::CompanionRect& t, const PageOffset& offset) {
  const auto& w = e.window_geometry;
  return {w.screen_x + offset.dx + t.x, w.screen_y + offset.dy + t.y, t.width, t.height};
}

// Covers the element wherever the page content starts inside the window.
FloatRect page_rect_with_frame(const capture_records::CompanionSemanticEvent& e, const capture_records::CompanionRect& t) {
  const auto& w = e.window_geometry;
  // Starts at the smallest possible offset and grows by the whole frame difference. With widths of
  // 1216 and 1200, a field 50 wide becomes 66 wide, which covers it for every dx from 0 to 16.
  return {w.screen_x + t.x, w.screen_y + t.y, t.width + std::max(0.0, w.outer_width - w.inner_width),
          t.height + std::max(0.0, w.outer_height - w.inner_height)};
}

bool ratio_close(double element_side, double page_side) {
  // The floor of 1 keeps a page side of zero from dividing by zero. Sides of 300 and 200 give 1.5
  // and are close; 500 and 200 give 2.5 and are not.
  const double ratio = element_side / std::max(page_side, 1.0);
  return ratio >= 0.5 && ratio <= 2.0;
}

// Status failed, the error kept, "state-changed" failed journaled, and the
// interface told, all under the lock the caller holds.
void fail_locked(SessionServices& services, const ResolvedTarget& target, SmartSession& session,
                 capture_records::CaptureCommandError error) {
  journal_session_failed(session, std::move(error), services.files);
  services.host.publish(build_session_snapshot(session, target.kind));
}

double clamp_unit(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

std::string_view step_kind_title(NativeStepType kind) {
  switch (kind) {
    case NativeStepType::Click: return "Click";
    case NativeStepType::Input: return "Input";
    case NativeStepType::Scroll: return "Scroll";
    case NativeStepType::Navigation: return "Navigation";
    case NativeStepType::Manual: return "Manual step";
  }
  return "Click";
}

// Four digits is a minimum, not a limit: 7 gives step-0007 and 12345 gives step-12345. The buffer
// holds the ten digits of the largest index.
std::string step_id(std::uint32_t index) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(index));
  return std::string("step-") + digits;
}

// Merges the page's view of the target with the probed element. The bounds depend on whether an
// offset has been learned and, for input, on whether the focused element is about the size of the
// page's field. Without a page rectangle the result has no bounds.
UiElement map_trigger_geometry(const capture_records::CompanionSemanticEvent& e, const std::optional<UiElement>& u,
                               const std::optional<PageOffset>& learned) {
  const auto& t = e.target_rect;
  std::optional<FloatRect> a;
  std::optional<FloatRect> b;
  if (t) {
    a = page_rect_at_offset(e, *t, effective_page_offset(learned, e.window_geometry));
    b = page_rect_with_frame(e, *t);
  }

  std::optional<FloatRect> bounds;
  if (e.event_type == capture_records::CompanionEventType::Input) {
    // The focused element may be a whole document or window instead of the field, so its bounds
    // count only when both sides are within a factor of two of the page's.
    const bool element_fits = u && u->bounds && t && std::isfinite(u->bounds->width) &&
                              std::isfinite(u->bounds->height) && ratio_close(u->bounds->width, t->width) &&
                              ratio_close(u->bounds->height, t->height);
    if (element_fits) {
      bounds = learned ? a : u->bounds;
    } else if (t && learned) {
      bounds = a;
    } else if (e.sensitive) {
      // With no learned offset and no fitting element, the field's position is only an estimate.
      // These bounds decide what gets masked, so a sensitive field takes the wide rectangle.
      bounds = b;
    } else {
      bounds = a;
    }
  } else {
    bounds = a;
  }

  UiElement element;
  element.bounds = bounds;
  element.role = e.role;
  // The first name that is set wins, even an empty one: the page's accessible name, then its
  // label, then the probed element's name.
  element.name = e.accessible_name ? e.accessible_name : e.label ? e.label : u ? u->name : std::nullopt;
  if (u) {
    element.automation_id = u->automation_id;
    element.fallback_description = u->fallback_description;
    element.description = u->description;
    element.app_name = u->app_name;
    element.window_title = u->window_title;
    element.ancestor_labels = u->ancestor_labels;
    element.process_id = u->process_id;
  }
  element.sensitive = e.sensitive;
  return element;
}

std::optional<FloatRect> map_rect_to_frame(CaptureBackend& backend, const ResolvedTarget& target,
                                           const FloatRect& r) {
  // Two opposite corners are mapped and their order sorted out afterwards. Each side is at least
  // 1, so a very thin element still has an area to show.
  auto a = backend.map_point_to_canvas(target, r.x, r.y);
  auto b = backend.map_point_to_canvas(target, r.x + r.width, r.y + r.height);
  if (!a || !b) return std::nullopt;
  return FloatRect{std::min(a->x, b->x), std::min(a->y, b->y), std::max(std::abs(a->x - b->x), 1.0),
                   std::max(std::abs(a->y - b->y), 1.0)};
}

std::optional<FloatRect> clamp_rect_to_frame(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                             const FloatRect& r) {
  const double w = canvas_width;
  const double h = canvas_height;
  const double left = std::clamp(r.x, 0.0, w);
  const double right = std::clamp(r.x + r.width, 0.0, w);
  const double top = std::clamp(r.y, 0.0, h);
  const double bottom = std::clamp(r.y + r.height, 0.0, h);
  // Keeps the part inside the canvas: x -10 with width 30 becomes x 0 with width 20. A rectangle
  // wholly outside, or only touching an edge, collapses to no width or height and gives nothing.
  if (left < right && top < bottom) return FloatRect{left, top, right - left, bottom - top};
  return std::nullopt;
}

// Returns false only after the session has been marked failed. True means the step was committed,
// or was dropped because the session is paused or no longer recording. A newly learned page_offset
// stays with the caller in either case.
bool build_and_commit_step(SessionServices& services, const ResolvedTarget& target, SmartSession& session,
                           const PendingEvent& pending, const std::optional<capture_records::CompanionSemanticEvent>& page_event,
                           std::optional<PageOffset>& page_offset) {
  bool accessibility;
  {
    std::lock_guard lock(session.mutex);
    accessibility = session.accessibility_granted;
  }
  // The probe runs before the lock is taken: a slow accessibility tree must
  // not hold up the manager's operations.
  std::optional<UiElement> element;
  // Typing goes to the focused element, which need not lie under the pending point, so input does
  // not look at the coordinates.
  if (accessibility) {
    element = pending.kind == NativeStepType::Input ? services.probe.focused_element()
                                                    : services.probe.element_at_point(pending.x, pending.y);
  }

  if (page_event) {
    const auto& w = page_event->window_geometry;
    if (element && element->bounds && page_event->event_type == capture_records::CompanionEventType::Input &&
        page_event->target_rect) {
      // The same field seen in screen and in page coordinates reveals the content offset: an
      // element at 128, a window at 100 and a page rectangle at 20 give dx 8. An implausible
      // difference leaves the earlier offset as it was.
      const double dx = element->bounds->x - w.screen_x - page_event->target_rect->x;
      const double dy = element->bounds->y - w.screen_y - page_event->target_rect->y;
      if (auto learned = plausible_page_offset(w, dx, dy)) page_offset = learned;
    }
    element = map_trigger_geometry(*page_event, element, page_offset);
  }

  // Held to the end, across the spacing sleep and the settling wait: no
  // manager operation may interleave with the commit of a step.
  std::lock_guard lock(session.mutex);
  // Checked only now because the session may have been paused or ended while the probe ran without
  // the lock.
  if (session.paused || session.status != SessionStatus::Recording) return true;

  if (session.last_asset_at) {
    const auto since = services.clock.now() - *session.last_asset_at;
    if (since < kAssetSpacing) {
      // Rounded up so that the sleep never asks for less than the time left; 0.4 ms becomes 1 ms.
      services.clock.sleep_for(std::chrono::ceil<std::chrono::milliseconds>(kAssetSpacing - since));
    }
  }

  if (session.assets.empty()) {
    fail_locked(services, target, session, capture_records::CaptureCommandError::invalid_state(kNoInitialScreenshotMessage));
    return false;
  }
  // Must be read before the capture below, which appends its own picture to the same list. One
  // step's after picture can thus be the next one's before picture.
  const std::string before_asset_id = session.assets.back().id;

  // Entered in the session's list, not just used for this picture, so that later pictures mask the
  // element as well.
  if (element && element->sensitive) upsert_surface(session.surfaces, *element);

  auto after_asset_id = capture_settled_asset(services, target, session, element);
  if (!after_asset_id) {
    fail_locked(services, target, session, std::move(after_asset_id.error()));
    return false;
  }

  double px = pending.x;
  double py = pending.y;
  // The page's client point replaces the pending point when it can be placed on the screen; a
  // result that is not finite leaves the pending one in force.
  if (page_event && page_event->client_point) {
    const auto& w = page_event->window_geometry;
    const PageOffset offset = effective_page_offset(page_offset, w);
    const double x = w.screen_x + offset.dx + page_event->client_point->x;
    const double y = w.screen_y + offset.dy + page_event->client_point->y;
    if (finite(x, y)) {
      px = x;
      py = y;
    }
  }
  if (element && element->bounds) {
    const auto& b = *element->bounds;
    const bool outside = px < b.x || py < b.y || px > b.x + b.width || py > b.y + b.height;
    // A point off the element moves to its centre, and input always does, since the pointer may
    // rest anywhere while typing. Bounds at 100 with width 50 give 125. A point on the edge counts
    // as inside.
    if (outside || pending.kind == NativeStepType::Input) {
      px = b.x + b.width * 0.5;
      py = b.y + b.height * 0.5;
    }
  }

  // The after picture is already journaled and in the session by now, so a failure from here on
  // leaves an asset that no step refers to.
  auto canvas_point = services.backend.map_point_to_canvas(target, px, py);
  if (!canvas_point) {
    fail_locked(services, target, session, capture_folder::capture_error_from_platform(std::move(canvas_point.error())));
    return false;
  }

  const double canvas_w = session.canvas.width;
  const double canvas_h = session.canvas.height;
  std::optional<FloatRect> rect;
  // A rectangle that cannot be mapped, or lies off the canvas, is left out of the step without
  // failing it.
  if (element && element->bounds) {
    if (auto mapped = map_rect_to_frame(services.backend, target, *element->bounds)) {
      rect = clamp_rect_to_frame(session.canvas.width, session.canvas.height, *mapped);
    }
  }

  // Numbers start at 0 and follow the committed steps, so a dropped or failed step uses none up.
  const auto index = static_cast<std::uint32_t>(session.steps.size());
  capture_records::NativeStep step;
  step.id = step_id(index);
  step.index = index;
  step.step_type = pending.kind;
  step.before_asset_id = before_asset_id;
  step.after_asset_id = std::move(*after_asset_id);

  auto& trigger = step.trigger;
  trigger.occurred_at_ms = pending.last_ms;
  // A point beyond the canvas is pulled to its edge, which keeps the normalized values in range: x
  // 1930 on a canvas 1920 wide becomes 1920, normalized to 1.
  trigger.x = std::clamp(canvas_point->x, 0.0, canvas_w);
  trigger.y = std::clamp(canvas_point->y, 0.0, canvas_h);
  trigger.normalized_x = clamp_unit(trigger.x / canvas_w);
  trigger.normalized_y = clamp_unit(trigger.y / canvas_h);
  // A name of nothing but white space would give a blank label, so the title of the step's kind is
  // used; accessible_name below still keeps the name as it was.
  trigger.label = element && element->name && has_visible_text(*element->name)
                      ? *element->name
                      : std::string(step_kind_title(pending.kind));
  if (page_event) trigger.selector = page_event->selector;
  if (element) trigger.accessible_name = element->name;
  if (element) trigger.role = element->role;
  if (rect) trigger.rect = capture_records::NativeRect{rect->x, rect->y, rect->width, rect->height};
  if (page_event) trigger.url = page_event->url;

  // Carries the mapped point before clamping, so the context's pointer can lie off the canvas
  // while its normalized values stay between 0 and 1.
  InteractionFacts facts{step.id,           pending.kind,           pending.last_ms, *canvas_point,
                         trigger.normalized_x, trigger.normalized_y, rect,            trigger.label};
  trigger.interaction_context = build_interaction_context(
      page_event ? page_event->interaction_context : std::nullopt, facts, element);

  // A step the manifest could not list within its bound would leave a
  // session that cannot finish; it is refused as the journal refuses a line.
  const std::uint64_t listed_bytes = capture_folder::manifest_entry_bytes(step);
  if (auto refused = capture_folder::growth_refusal(session.manifest_bytes, listed_bytes, session.file_bounds.manifest_bytes)) {
    fail_locked(services, target, session, capture_folder::capture_error_from_io(std::move(*refused)));
    return false;
  }
  auto journaled = capture_folder::append_journal_record(services.files, session.journal_path,
                                                         capture_records::JournalRecord{capture_records::StepCommitted{step}},
                                                         session.file_bounds);
  if (!journaled) {
    // Announced like every other failure, so the interface does not keep
    // showing a recording that has stopped.
    fail_locked(services, target, session, std::move(journaled.error()));
    return false;
  }

  // The byte count and the step list change together, and only after the journal has taken the
  // line, so the session never holds a step the journal lacks.
  session.manifest_bytes += listed_bytes;
  session.steps.push_back(std::move(step));
  services.host.publish(build_session_snapshot(session, target.kind));
  return true;
}

}  // namespace larkpin::smart_capture
