import { describe, expect, it } from "vitest";
import { platformFromUserAgent } from "../platform/platform";
import { USER_AGENTS } from "../test-support/userAgents";
import { shortenHomePath } from "./shortenHomePath";

const MAC = platformFromUserAgent(USER_AGENTS.mac);
const WINDOWS = platformFromUserAgent(USER_AGENTS.windows);
const LINUX = platformFromUserAgent(USER_AGENTS.linux);

describe("shortenHomePath", () => {
  // [path, on macOS and Windows, on Linux]
  it.each([
    ["/Users/kim/Movies/captures", "~/Movies/captures", "~/Movies/captures"],
    ["/Users/kim/a/b/c", "~/a/b/c", "~/a/b/c"],
    ["/Users/kim", "/Users/kim", "/Users/kim"],
    ["/Users/kim/", "/Users/kim/", "/Users/kim/"],
    ["/Users//x", "/Users//x", "/Users//x"],
    ["/home/kim/captures", "/home/kim/captures", "~/captures"],
    ["/home/kim/Videos/Larkpin", "/home/kim/Videos/Larkpin", "~/Videos/Larkpin"],
    ["/home/kim", "/home/kim", "/home/kim"],
    ["/home/kim/", "/home/kim/", "/home/kim/"],
    ["/home//x", "/home//x", "/home//x"],
    ["/srv/home/kim/x", "/srv/home/kim/x", "/srv/home/kim/x"],
    ["C:\\Users\\kim\\captures", "C:\\Users\\kim\\captures", "C:\\Users\\kim\\captures"],
    ["/Volumes/Users/kim/x", "/Volumes/Users/kim/x", "/Volumes/Users/kim/x"],
  ])("shows %s as %s, on Linux as %s", (path, elsewhere, onLinux) => {
    expect(shortenHomePath(path, MAC)).toBe(elsewhere);
    expect(shortenHomePath(path, WINDOWS)).toBe(elsewhere);
    expect(shortenHomePath(path, LINUX)).toBe(onLinux);
  });
});
