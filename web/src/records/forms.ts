import { z } from "zod";

// The page's content security policy admits no evaluated code; without this
// the schema library would probe for it with `new Function` and the web view
// would report a policy violation on every start.
z.config({ jitless: true });

// The value forms that the page's record checks share. Text lengths count
// UTF-16 code units, as the page's own strings do; the schema library's
// built-in length checks count code points, so every bound here is our own.

const MAX_WHOLE = Number.MAX_SAFE_INTEGER;

function lengthIssue(value: string, min: number, max: number | undefined) {
  if (value.length < min) {
    return { code: "too_small", minimum: min, origin: "string", inclusive: true, input: value, message: `expected at least ${min} UTF-16 code units` } as const;
  }
  if (max !== undefined && value.length > max) {
    return { code: "too_big", maximum: max, origin: "string", inclusive: true, input: value, message: `expected at most ${max} UTF-16 code units` } as const;
  }
  return undefined;
}

/** A string whose length lies in min..max UTF-16 code units (no upper bound when max is absent). */
export function textOfLength(min: number, max?: number) {
  return z.string().superRefine((value, ctx) => {
    const issue = lengthIssue(value, min, max);
    if (issue !== undefined) ctx.addIssue(issue);
  });
}

export const text = () => z.string();
export const nonEmptyText = () => textOfLength(1);

/** An array of at most max elements. */
export function listOfAtMost<T extends z.ZodType>(item: T, max: number) {
  return z.array(item).superRefine((value, ctx) => {
    if (value.length > max) {
      ctx.addIssue({ code: "too_big", maximum: max, origin: "array", inclusive: true, input: value, message: `expected at most ${max} items` });
    }
  });
}

/** A finite number; NaN and the infinities fail. */
export const finiteNumber = () => z.number();
/** An integer within ±(2^53 − 1). */
export const wholeNumber = () => z.number().int().min(-MAX_WHOLE).max(MAX_WHOLE);
export const nonNegativeWhole = () => wholeNumber().min(0);
export const positiveWhole = () => wholeNumber().min(1);
export const flag = () => z.boolean();

const UUID_PATTERN =
  /^(?:[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}|0{8}-0{4}-0{4}-0{4}-0{12}|f{8}-f{4}-f{4}-f{4}-f{12})$/i;

export const uuidText = () => z.string().regex(UUID_PATTERN, "expected a UUID");

/** Trimmed, then parsed as an absolute URL of any scheme; the copy holds the trimmed text. */
export const urlText = () =>
  z
    .string()
    .trim()
    .refine((value) => URL.canParse(value), "expected an absolute URL");
