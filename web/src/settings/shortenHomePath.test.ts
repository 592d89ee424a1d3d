import { describe, expect, it } from "vitest";
import { shortenHomePath } from "./shortenHomePath";

describe("shortenHomePath", () => {
  it.each([
    ["/Users/kim/Movies/captures", "~/Movies/captures"],
    ["/Users/kim/a/b/c", "~/a/b/c"],
    ["/Users/kim", "/Users/kim"],
    ["/Users/kim/", "/Users/kim/"],
    ["/Users//x", "/Users//x"],
    ["/home/kim/captures", "/home/kim/captures"],
    ["C:\\Users\\kim\\captures", "C:\\Users\\kim\\captures"],
    ["/Volumes/Users/kim/x", "/Volumes/Users/kim/x"],
  ])("shows %s as %s", (path, shown) => {
    expect(shortenHomePath(path)).toBe(shown);
  });
});
