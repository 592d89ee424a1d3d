import { SURFACE_TEXT_LIMITS, TARGET_TEXT_LIMITS } from "./interactionContext";

// The native writer stores element names and window titles at their full
// length. A long one must not make a whole capture impossible to upload, so
// before the check the descriptive texts of each step's interaction context
// are cut to the page's limit. The cut never splits a character: a string
// ends on a whole scalar value, so the result is at most the limit in UTF-16
// code units. Identifiers (selector, tag, role, input type, address,
// language) are never cut: a cut one would name something else, so the
// check still refuses it.

const FITTED_TARGET_KEYS = ["label", "accessibleName", "visibleText", "description", "placeholder"] as const;
const FITTED_SURFACE_KEYS = [
  "pageTitle",
  "metaDescription",
  "heading",
  "section",
  "breadcrumb",
  "appName",
  "windowTitle",
] as const;

export function cutToLimit(value: string, maxCodeUnits: number): string {
  if (value.length <= maxCodeUnits) return value;
  let end = maxCodeUnits;
  const last = value.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return value.slice(0, end);
}

type Json = Record<string, unknown>;

const isRecord = (value: unknown): value is Json => typeof value === "object" && value !== null && !Array.isArray(value);

function fitTexts(record: unknown, keys: readonly string[], limits: Readonly<Record<string, number>>): unknown {
  if (!isRecord(record)) return record;
  let copy: Json | undefined;
  for (const key of keys) {
    const value = record[key];
    const limit = limits[key];
    if (typeof value !== "string" || limit === undefined || value.length <= limit) continue;
    copy ??= { ...record };
    copy[key] = cutToLimit(value, limit);
  }
  return copy ?? record;
}

function fitContext(context: unknown): unknown {
  if (!isRecord(context)) return context;
  const target = fitTexts(context.target, FITTED_TARGET_KEYS, TARGET_TEXT_LIMITS);
  const surface = fitTexts(context.surface, FITTED_SURFACE_KEYS, SURFACE_TEXT_LIMITS);
  if (target === context.target && surface === context.surface) return context;
  const copy: Json = { ...context };
  if ("target" in context) copy.target = target;
  if ("surface" in context) copy.surface = surface;
  return copy;
}

/** The manifest with its contexts' descriptive texts fitted; everything else as received. */
export function fitContextTexts(manifest: unknown): unknown {
  if (!isRecord(manifest) || !Array.isArray(manifest.steps)) return manifest;
  const steps = manifest.steps.map((step: unknown) => {
    if (!isRecord(step) || !isRecord(step.trigger) || !("interactionContext" in step.trigger)) return step;
    const context = fitContext(step.trigger.interactionContext);
    if (context === step.trigger.interactionContext) return step;
    return { ...step, trigger: { ...step.trigger, interactionContext: context } };
  });
  return { ...manifest, steps };
}
