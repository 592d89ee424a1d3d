import { describe, expect, it } from "vitest";
import { readWindowRole } from "./windowRole";

describe("window role from the address", () => {
  it.each([
    ["", { kind: "main" }],
    ["?window=main", { kind: "main" }],
    ["?window=Countdown&seconds=5", { kind: "main" }],
    ["?window=countdown%20&seconds=5", { kind: "main" }],
    ["?window=countdown&seconds=5", { kind: "countdown", seconds: 5 }],
    ["?seconds=4&window=countdown", { kind: "countdown", seconds: 4 }],
  ])("%j", (search, expected) => {
    expect(readWindowRole(search)).toEqual(expected);
  });

  it.each([
    ["", 3],
    ["&seconds=", 3],
    ["&seconds=abc", 3],
    ["&seconds=5s", 5],
    ["&seconds=2.7", 2],
    ["&seconds=%20%207", 7],
    ["&seconds=-2", -2],
    ["&seconds=0", 0],
    ["&seconds=4294967295", 4294967295],
  ])("seconds %j read as %d", (suffix, seconds) => {
    expect(readWindowRole(`?window=countdown${suffix}`)).toEqual({ kind: "countdown", seconds });
  });
});
