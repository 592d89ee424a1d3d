import { describe, expect, it } from "vitest";
import { INTERACTION_CONTEXT_MAX_BYTES, InteractionContextV1 } from "./interactionContext";

const base = { version: 1, eventType: "click" } as const;
const issues = (value: unknown) => {
  const result = InteractionContextV1.safeParse(value);
  return result.success ? [] : result.error.issues.map((issue) => ({ path: issue.path, message: issue.message }));
};
const passes = (value: unknown) => InteractionContextV1.safeParse(value).success;

describe("InteractionContextV1 fields", () => {
  it("fills a missing surroundings record with seven empty lists, in order", () => {
    const checked = InteractionContextV1.parse(base);
    expect(Object.keys(checked.surroundings)).toEqual(["ancestorLabels", "nearbyText", "beforeText", "afterText", "addedText", "removedText", "changedText"]);
    expect(Object.values(checked.surroundings).every((list) => list.length === 0)).toBe(true);
  });

  it.each([
    ["a label of 160 Korean syllables", { ...base, target: { label: "가".repeat(160) } }, true],
    ["a label of 161 Korean syllables", { ...base, target: { label: "가".repeat(161) } }, false],
    ["a label of 159 letters and one astral character (161 units)", { ...base, target: { label: `${"a".repeat(159)}😀` } }, false],
    ["a label of 158 letters and one astral character (160 units)", { ...base, target: { label: `${"a".repeat(158)}😀` } }, true],
    ["six ancestor labels", { ...base, surroundings: { ancestorLabels: Array(6).fill("x") } }, true],
    ["seven ancestor labels", { ...base, surroundings: { ancestorLabels: Array(7).fill("x") } }, false],
    ["an empty list item", { ...base, surroundings: { nearbyText: [""] } }, false],
    ["a pointer with x and no y", { ...base, pointer: { x: 1 } }, false],
    ["a pointer rectangle of zero width", { ...base, pointer: { x: 1, y: 1, rect: { x: 0, y: 0, width: 0, height: 1 } } }, false],
    ["a marker event", { ...base, eventType: "marker" }, true],
    ["a viewport event", { ...base, eventType: "viewport" }, true],
    ["version 2", { ...base, version: 2 }, false],
    ["an undeclared key in the target", { ...base, target: { label: "a", colour: "red" } }, false],
    ["an undeclared key in the states", { ...base, target: { states: { hovered: true } } }, false],
    ["a click with visible text", { ...base, target: { visibleText: "보이는 글" } }, true],
    ["a surface address of 4,096 units that is no address", { ...base, surface: { url: "u".repeat(4096) } }, true],
  ])("%s", (_name, value, expected) => {
    expect(passes(value)).toBe(expected);
  });

  it("drops an undeclared key of the pointer rectangle", () => {
    const checked = InteractionContextV1.parse({ ...base, pointer: { x: 1, y: 2, rect: { x: 0, y: 0, width: 1, height: 1, z: 3 } } });
    expect(checked.pointer?.rect).toEqual({ x: 0, y: 0, width: 1, height: 1 });
  });
});

describe("InteractionContextV1 rules", () => {
  const input = { version: 1, eventType: "input" } as const;
  it.each([
    ["items in nearbyText and ancestorLabels", { ...input, surroundings: { nearbyText: ["a"], ancestorLabels: ["b"] } }, []],
    ["one item in beforeText", { ...input, surroundings: { beforeText: ["a"] } }, [{ path: ["surroundings", "beforeText"], message: "input interaction context cannot contain text changes" }]],
    [
      "items in addedText and changedText",
      { ...input, surroundings: { addedText: ["a"], changedText: ["b"] } },
      [
        { path: ["surroundings", "addedText"], message: "input interaction context cannot contain text changes" },
        { path: ["surroundings", "changedText"], message: "input interaction context cannot contain text changes" },
      ],
    ],
    ["visible text", { ...input, target: { visibleText: "a" } }, [{ path: ["target", "visibleText"], message: "input interaction context cannot contain visible text" }]],
  ])("an input context with %s", (_name, value, expected) => {
    expect(issues(value)).toEqual(expected);
  });

  it("still looks at a context that only breaks a length limit", () => {
    expect(issues({ ...input, target: { label: "a".repeat(161), visibleText: "a" } }).map((issue) => issue.path)).toEqual([
      ["target", "label"],
      ["target", "visibleText"],
    ]);
  });

  it("does not look at a context with an undeclared key", () => {
    expect(issues({ ...input, target: { visibleText: "a", colour: "red" } }).map((issue) => issue.message)).toEqual([expect.stringContaining("colour")]);
  });

  // A click context whose lists are filled with 320-letter items until its
  // compact JSON reaches the size asked for; the last item takes the rest.
  const LISTS = ["nearbyText", "beforeText", "afterText", "addedText", "removedText", "changedText"] as const;
  const sized = (bytes: number) => {
    const surroundings: Record<string, string[]> = {};
    // The checked copy's compact JSON: every list present, in table order.
    const size = () =>
      new TextEncoder().encode(
        JSON.stringify({ ...base, surroundings: { ancestorLabels: [], ...Object.fromEntries(LISTS.map((list) => [list, surroundings[list] ?? []])) } }),
      ).length;
    for (const list of LISTS) {
      surroundings[list] = [];
      while ((surroundings[list]?.length ?? 0) < 12 && size() < bytes) surroundings[list]?.push("가".repeat(320));
      if (size() >= bytes) {
        const items = surroundings[list] ?? [];
        const last = items.pop() ?? "";
        const excess = size() + new TextEncoder().encode(JSON.stringify(last)).length + (items.length > 0 ? 1 : 0) - bytes;
        // Korean syllables are three bytes each; letters fill the remainder.
        const keep = new TextEncoder().encode(last).length - excess;
        items.push("가".repeat(Math.floor(keep / 3)) + "a".repeat(keep % 3));
        break;
      }
    }
    return { ...base, surroundings };
  };

  it.each([
    [INTERACTION_CONTEXT_MAX_BYTES, true],
    [INTERACTION_CONTEXT_MAX_BYTES + 1, false],
  ])("a context of %i bytes of compact JSON passes: %s", (bytes, expected) => {
    const value = sized(bytes);
    const result = InteractionContextV1.safeParse(value);
    expect(result.success).toBe(expected);
    if (!expected) expect(result.error?.issues.map((issue) => issue.message)).toEqual(["interaction context exceeds 16 KiB"]);
  });
});
