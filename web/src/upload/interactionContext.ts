import { z } from "zod";
import { finiteNumber, listOfAtMost, nonNegativeWhole, textOfLength } from "../records/forms";

// The bounded description of the action behind a step, as the upload carries
// it: every text limited, the lists capped, no visible or changed text in an
// input step, and the whole record at most 16 KiB of compact JSON.

export const INTERACTION_CONTEXT_MAX_BYTES = 16 * 1024;

const unitInterval = () => finiteNumber().min(0).max(1);
const positiveNumber = () => finiteNumber().positive();

const PointerRect = z.object({
  x: finiteNumber(),
  y: finiteNumber(),
  width: positiveNumber(),
  height: positiveNumber(),
});

const Pointer = z.strictObject({
  x: finiteNumber(),
  y: finiteNumber(),
  normalizedX: unitInterval().optional(),
  normalizedY: unitInterval().optional(),
  rect: PointerRect.optional(),
});

const TargetStates = z.strictObject({
  checked: z.boolean().optional(),
  disabled: z.boolean().optional(),
  expanded: z.boolean().optional(),
  pressed: z.boolean().optional(),
  readOnly: z.boolean().optional(),
  required: z.boolean().optional(),
  selected: z.boolean().optional(),
});

/** The free texts of the target and surface records, with their limits. */
export const TARGET_TEXT_LIMITS = {
  selector: 512,
  tagName: 80,
  role: 80,
  inputType: 80,
  label: 160,
  accessibleName: 160,
  visibleText: 240,
  description: 240,
  placeholder: 160,
} as const;

export const SURFACE_TEXT_LIMITS = {
  url: 4096,
  pageTitle: 160,
  metaDescription: 240,
  language: 24,
  heading: 160,
  section: 160,
  breadcrumb: 240,
  appName: 160,
  windowTitle: 240,
} as const;

const Target = z.strictObject({
  selector: textOfLength(1, TARGET_TEXT_LIMITS.selector).optional(),
  tagName: textOfLength(1, TARGET_TEXT_LIMITS.tagName).optional(),
  role: textOfLength(1, TARGET_TEXT_LIMITS.role).optional(),
  inputType: textOfLength(1, TARGET_TEXT_LIMITS.inputType).optional(),
  label: textOfLength(1, TARGET_TEXT_LIMITS.label).optional(),
  accessibleName: textOfLength(1, TARGET_TEXT_LIMITS.accessibleName).optional(),
  visibleText: textOfLength(1, TARGET_TEXT_LIMITS.visibleText).optional(),
  description: textOfLength(1, TARGET_TEXT_LIMITS.description).optional(),
  placeholder: textOfLength(1, TARGET_TEXT_LIMITS.placeholder).optional(),
  states: TargetStates.optional(),
});

const Surface = z.strictObject({
  url: textOfLength(1, SURFACE_TEXT_LIMITS.url).optional(),
  pageTitle: textOfLength(1, SURFACE_TEXT_LIMITS.pageTitle).optional(),
  metaDescription: textOfLength(1, SURFACE_TEXT_LIMITS.metaDescription).optional(),
  language: textOfLength(1, SURFACE_TEXT_LIMITS.language).optional(),
  heading: textOfLength(1, SURFACE_TEXT_LIMITS.heading).optional(),
  section: textOfLength(1, SURFACE_TEXT_LIMITS.section).optional(),
  breadcrumb: textOfLength(1, SURFACE_TEXT_LIMITS.breadcrumb).optional(),
  appName: textOfLength(1, SURFACE_TEXT_LIMITS.appName).optional(),
  windowTitle: textOfLength(1, SURFACE_TEXT_LIMITS.windowTitle).optional(),
});

const surroundingText = () => textOfLength(1, 320);
const surroundingList = (max: number) => listOfAtMost(surroundingText(), max).default(() => []);

const CHANGE_LISTS = ["beforeText", "afterText", "addedText", "removedText", "changedText"] as const;

const emptySurroundings = () => ({
  ancestorLabels: [],
  nearbyText: [],
  beforeText: [],
  afterText: [],
  addedText: [],
  removedText: [],
  changedText: [],
});

const Surroundings = z.strictObject({
  ancestorLabels: surroundingList(6),
  nearbyText: surroundingList(12),
  beforeText: surroundingList(12),
  afterText: surroundingList(12),
  addedText: surroundingList(12),
  removedText: surroundingList(12),
  changedText: surroundingList(12),
});

const utf8 = new TextEncoder();

// The rules look at a context whose shape is right; one that only breaks a
// length, count or range limit still has a shape, so it is looked at too.
const onlyLimitsBroken = (payload: { issues: readonly { code: string }[] }) =>
  payload.issues.every((issue) => issue.code === "too_big" || issue.code === "too_small");

export const InteractionContextV1 = z
  .strictObject({
    version: z.literal(1),
    eventId: textOfLength(1, 128).optional(),
    eventType: z.enum(["click", "input", "scroll", "navigation", "viewport", "marker", "manual"]),
    occurredAtMs: nonNegativeWhole().optional(),
    pointer: Pointer.optional(),
    target: Target.optional(),
    surface: Surface.optional(),
    surroundings: Surroundings.default(emptySurroundings),
  })
  .superRefine(
    (context, ctx) => {
      if (context.eventType === "input") {
        if (context.target?.visibleText !== undefined) {
          ctx.addIssue({ code: "custom", path: ["target", "visibleText"], message: "input interaction context cannot contain visible text" });
        }
        for (const list of CHANGE_LISTS) {
          if (context.surroundings[list].length > 0) {
            ctx.addIssue({ code: "custom", path: ["surroundings", list], message: "input interaction context cannot contain text changes" });
          }
        }
      }
      if (utf8.encode(JSON.stringify(context)).length > INTERACTION_CONTEXT_MAX_BYTES) {
        ctx.addIssue({ code: "custom", message: "interaction context exceeds 16 KiB" });
      }
    },
    { when: onlyLimitsBroken },
  );

export type InteractionContextV1 = z.infer<typeof InteractionContextV1>;
