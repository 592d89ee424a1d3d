import { mkdir, readFile } from "node:fs/promises";
import path from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { SCREENSHOT_DIR, launchChromium, openPage } from "./support/chromium";
import { DIST_DIR, pagePolicy, startDistServer } from "./support/distServer";
import { fixtureRoute } from "./support/fixturePages";
import { barControlsInWindow, clippedLabels, oneLineTexts, overflowingText, stageBelowStepBar, typeFaults } from "./support/sharedRules";

// The built style sheet on fixture pages that hold every shared control and
// surface in its states: what the tokens resolve to, which fonts draw the
// text, how the frame measures at the window's two sizes, and that no text
// leaves its box. Screenshots of each page go to web/test-output/.

type Size = { width: number; height: number };
const DEFAULT_SIZE: Size = { width: 1040, height: 780 };
const MINIMUM_SIZE: Size = { width: 720, height: 640 };

let server: Awaited<ReturnType<typeof startDistServer>>;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let context: BrowserContext;

async function builtStylesheetHref() {
  const html = await readFile(path.join(DIST_DIR, "index.html"), "utf8");
  const href = /<link rel="stylesheet" crossorigin href="([^"]+)">/.exec(html)?.[1];
  if (href === undefined) throw new Error("dist/index.html names no style sheet");
  return href;
}

beforeAll(async () => {
  const policy = await pagePolicy();
  server = await startDistServer(fixtureRoute(await builtStylesheetHref(), policy));
  browser = await launchChromium();
  context = browser.context;
  await mkdir(SCREENSHOT_DIR, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

// Pages open without motion, so that what is measured and pictured is where
// an entrance animation ends; `moving` keeps the user's default.
async function open(fixture: string, size: Size, moving = false): Promise<Page> {
  const { page, problems } = await openPage(context);
  await page.setViewportSize(size);
  if (!moving) await page.emulateMedia({ reducedMotion: "reduce" });
  await page.goto(`${server.origin}/fixtures/${fixture}`);
  await page.evaluate(async () => {
    await document.fonts.ready;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
  expect(problems).toEqual({ errors: [], violations: [] });
  return page;
}

async function withPage<T>(fixture: string, size: Size, body: (page: Page) => Promise<T>, moving = false): Promise<T> {
  const page = await open(fixture, size, moving);
  try {
    return await body(page);
  } finally {
    await page.close();
  }
}

// A rule at the end of the page's style sheet, where it wins over the sheet's own.
const addRule = (page: Page, rule: string) =>
  page.evaluate((text) => {
    const sheet = document.styleSheets[0];
    sheet?.insertRule(text, sheet.cssRules.length);
  }, rule);

const shot = (page: Page, name: string, fullPage = false) => page.screenshot({ path: path.join(SCREENSHOT_DIR, `${name}.png`), fullPage });

// A value as the style engine computes it, for comparing a property with a
// token or a literal of the same kind.
function resolved(page: Page, property: "color" | "width", value: string) {
  return page.evaluate(
    ([prop, v]) => {
      const probe = document.createElement("div");
      probe.style.setProperty("display", "block");
      probe.style.setProperty(prop, v);
      document.body.appendChild(probe);
      const out = getComputedStyle(probe).getPropertyValue(prop);
      probe.remove();
      return out;
    },
    [property, value] as const,
  );
}

function computed(page: Page, selector: string, properties: string[]) {
  return page.evaluate(
    ([sel, props]) => {
      const element = document.querySelector(sel);
      if (element === null) throw new Error(`no element ${sel}`);
      const style = getComputedStyle(element);
      return Object.fromEntries(props.map((prop) => [prop, style.getPropertyValue(prop)]));
    },
    [selector, properties] as const,
  );
}

const box = (page: Page, selector: string) =>
  page.evaluate((sel) => {
    const rect = document.querySelector(sel)?.getBoundingClientRect();
    if (rect === undefined) throw new Error(`no element ${sel}`);
    return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
  }, selector);

const COLOUR_PROPERTIES = new Set(["color", "background-color", "border-top-color", "border-left-color"]);

// Compares each property with what its expected value computes to, so a
// token and its spelt-out value compare equal however the build wrote them.
async function expectStyle(page: Page, selector: string, expected: Record<string, string>) {
  const actual = await computed(page, selector, Object.keys(expected));
  const wanted: Record<string, string> = {};
  for (const [prop, value] of Object.entries(expected)) {
    wanted[prop] = COLOUR_PROPERTIES.has(prop) ? await resolved(page, "color", value) : value;
  }
  expect({ selector, ...actual }).toEqual({ selector, ...wanted });
}

describe("design tokens", () => {
  const colours: [string, string][] = [
    ["--bg", "oklch(15.5% .022 265)"],
    ["--bg-2", "oklch(19.5% .021 265)"],
    ["--bg-3", "oklch(24% .02 265)"],
    ["--bg-4", "oklch(28% .019 265)"],
    ["--line", "oklch(40% .018 265)"],
    ["--line-2", "oklch(52% .016 265)"],
    ["--line-soft", "oklch(34% .018 265)"],
    ["--fg", "oklch(96% .005 250)"],
    ["--fg-2", "oklch(70% .012 258)"],
    ["--fg-3", "oklch(63% .014 260)"],
    ["--scrim", "oklch(8% .02 265/.62)"],
    ["--sig", "oklch(88% .19 118)"],
    ["--sig-hover", "oklch(82% .19 118)"],
    ["--sig-dim", "oklch(88% .19 118/.14)"],
    ["--data", "oklch(74% .14 232)"],
    ["--warn", "oklch(80% .15 75)"],
    ["--danger", "oklch(66% .19 22)"],
    ["--danger-dim", "oklch(66% .19 22/.16)"],
    ["--lane-click", "oklch(88% .19 118)"],
    ["--lane-scroll", "oklch(74% .14 232)"],
    ["--lane-input", "oklch(70% .15 300)"],
    ["--lane-manual", "oklch(80% .15 75)"],
    ["--lane-navigation", "oklch(52% .016 265)"],
    ["--ruler-tick", "oklch(52% .016 265)"],
    ["--clip-bg", "oklch(28% .019 265)"],
    ["--clip-border", "oklch(52% .016 265)"],
    ["--clip-bg-selected", "oklch(88% .19 118/.14)"],
    ["--playhead", "oklch(88% .19 118)"],
  ];
  const lengths: [string, string][] = [
    ["--space-3xs", "4px"],
    ["--space-2xs", "8px"],
    ["--space-xs", "12px"],
    ["--space-sm", "16px"],
    ["--space-md", "24px"],
    ["--space-lg", "40px"],
    ["--space-xl", "64px"],
    ["--radius-control", "9px"],
    ["--radius-panel", "14px"],
    ["--control-height", "44px"],
    ["--control-height-sm", "34px"],
    ["--control-height-lg", "54px"],
    ["--control-height-chip", "28px"],
    ["--text-xs", "12px"],
    ["--chrome-titlebar", "52px"],
    ["--chrome-ruler", "46px"],
    ["--chrome-status", "46px"],
    ["--ruler-tick-gap", "40px"],
    ["--clip-radius", "8px"],
    ["--playhead-width", "2px"],
  ];
  const stacks: [string, string[]][] = [
    ["--font-display", ["Bricolage Grotesque Variable", "Bricolage Grotesque", "Noto Sans KR Variable", "system-ui", "sans-serif"]],
    ["--font-body", ["Manrope Variable", "Manrope", "Noto Sans KR Variable", "Apple SD Gothic Neo", "system-ui", "sans-serif"]],
    ["--font-mono", ["JetBrains Mono Variable", "ui-monospace", "SFMono-Regular", "monospace"]],
  ];

  it("resolves every colour and length token to its value", async () => {
    await withPage("gallery.html", DEFAULT_SIZE, async (page) => {
      const mismatches: string[] = [];
      for (const [token, value] of colours) {
        const [got, want] = [await resolved(page, "color", `var(${token})`), await resolved(page, "color", value)];
        if (got !== want) mismatches.push(`${token}: ${got} is not ${want}`);
      }
      for (const [token, value] of lengths) {
        const got = await resolved(page, "width", `var(${token})`);
        if (got !== value) mismatches.push(`${token}: ${got} is not ${value}`);
      }
      expect(mismatches).toEqual([]);
    });
  });

  it("names the font families of each stack in order", async () => {
    await withPage("gallery.html", DEFAULT_SIZE, async (page) => {
      for (const [token, families] of stacks) {
        const value = await page.evaluate((t) => getComputedStyle(document.documentElement).getPropertyValue(t), token);
        expect(value.split(",").map((family) => family.trim().replaceAll('"', ""))).toEqual(families);
      }
    });
  });

  it("gives the title bar row no height on windows and drops motion when asked to", async () => {
    await withPage("frame.html?notice", MINIMUM_SIZE, async (page) => {
      expect(await computed(page, ".btn", ["transition-duration"])).toEqual({ "transition-duration": "0.14s, 0.14s" });
      expect(await computed(page, ".floating-notice", ["animation-name", "animation-duration"])).toEqual({ "animation-name": "sheet-in", "animation-duration": "0.22s" });
      await page.evaluate(() => document.documentElement.setAttribute("data-platform", "windows"));
      expect((await box(page, "[data-probe=step-ruler]")).y).toBe(0);
      expect((await box(page, "[data-probe=stage]")).height).toBe(548);
      await page.emulateMedia({ reducedMotion: "reduce" });
      expect(await computed(page, ".btn", ["transition-duration"])).toEqual({ "transition-duration": "0s, 0s" });
      expect(await computed(page, ".floating-notice", ["animation-name"])).toEqual({ "animation-name": "none" });
    }, true);
  });
});

describe("fonts", () => {
  // The fonts the engine really drew a node's text with.
  async function drawnFamilies(page: Page, selector: string) {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");
    const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
    await cdp.detach();
    return fonts.map((font) => ({ family: font.familyName, custom: font.isCustomFont }));
  }

  it.each([
    ["display heading", "[data-probe=display]", [/^Bricolage Grotesque/, /^Noto Sans KR/]],
    ["body text", "[data-probe=body]", [/^Manrope/, /^Noto Sans KR/]],
    ["mono figures", "[data-probe=mono]", [/^JetBrains Mono/]],
  ] as const)("draws the %s in the page's own families, Korean from the Korean family", async (_, selector, families) => {
    await withPage("gallery.html", DEFAULT_SIZE, async (page) => {
      const drawn = await drawnFamilies(page, selector);
      for (const family of families) expect(drawn).toContainEqual({ family: expect.stringMatching(family), custom: true });
      expect(drawn.filter((font) => !font.custom)).toEqual([]);
    });
  });

  it("asks only for the slices of the scripts a page shows", async () => {
    // A browser of its own, so no earlier page has the font files cached.
    const fresh = await launchChromium();
    try {
      const { page } = await openPage(fresh.context);
      const before = server.requests.length;
      await page.goto(`${server.origin}/fixtures/gallery.html`);
      await page.evaluate(() => document.fonts.ready);
      const fonts = server.requests.slice(before).map((request) => request.path).filter((file) => file.endsWith(".woff2"));
      expect(fonts.filter((file) => /cyrillic|greek|vietnamese/.test(file))).toEqual([]);
      for (const family of ["bricolage-grotesque-latin-", "manrope-latin-", "jetbrains-mono-latin-"])
        expect(fonts.some((file) => file.includes(family))).toBe(true);
      const korean = fonts.filter((file) => /noto-sans-kr-\d+-/.test(file));
      expect(korean.length).toBeGreaterThan(0);
      expect(korean.length).toBeLessThan(124 / 2);
    } finally {
      await fresh.close();
    }
  });

  it("draws Korean in a mono label with the machine's CJK font", async () => {
    await withPage("gallery.html", DEFAULT_SIZE, async (page) => {
      // The mono family still draws the space between the words.
      const drawn = await drawnFamilies(page, "[data-probe=mono-ko]");
      expect(drawn.filter((font) => !font.custom)).toEqual([{ family: expect.stringMatching(/^Noto Sans (Mono )?CJK KR$/), custom: false }]);
      expect(drawn.filter((font) => font.custom).map((font) => font.family)).toEqual(["JetBrains Mono"]);
    });
  });
});

describe("controls and surfaces", () => {
  const fg = "var(--fg)";
  const tint = (token: string, percent: number) => `color-mix(in oklch, var(${token}) ${percent}%, transparent)`;
  const cases: [string, Record<string, string>][] = [
    ["[data-probe=btn]", { height: "34px", "font-size": "13px", "font-weight": "600", color: fg, "background-color": "transparent", "border-top-color": "var(--line-2)", "border-top-left-radius": "9px", "white-space": "nowrap" }],
    ["[data-probe=btn-disabled]", { color: "var(--fg-3)", "border-top-color": "var(--line)", cursor: "default" }],
    ["[data-probe=btn-primary]", { color: "var(--bg)", "background-color": "var(--sig)", "border-top-color": "var(--sig)", "font-weight": "700" }],
    ["[data-probe=btn-primary-disabled]", { color: "var(--bg)", "background-color": "var(--sig-dim)", "border-top-color": "transparent" }],
    ["[data-probe=btn-danger]", { color: "var(--danger)", "background-color": "transparent", "border-top-color": tint("--danger", 50) }],
    ["[data-probe=btn-danger-disabled]", { color: "var(--danger)", "border-top-color": tint("--danger", 50), cursor: "default" }],
    ["[data-probe=btn-lg]", { height: "44px", "font-size": "14px", "padding-left": "20px" }],
    ["[data-probe=btn-sm]", { height: "28px", "font-size": "12px", "padding-left": "11px", "border-top-color": "var(--line)" }],
    ["[data-probe=btn-sm-primary]", { height: "28px", "background-color": "var(--sig)", "border-top-color": "var(--sig)" }],
    ["[data-probe=keycap]", { height: "20px", "font-size": "12px", color: "var(--fg-3)", "background-color": "var(--bg)", "border-top-color": "var(--line)" }],
    ["[data-probe=keycap-primary]", { color: "var(--bg)", "background-color": tint("--bg", 12), "border-top-color": tint("--bg", 32) }],
    ["[data-probe=field]", { height: "34px", "font-size": "13px", color: fg, "background-color": "var(--bg)", "border-top-color": "var(--line)" }],
    ["[data-probe=path]", { "word-break": "break-all", "font-size": "12px", color: "var(--fg-2)", "background-color": "var(--bg)" }],
    ["[data-probe=chip-ready]", { height: "28px", color: "var(--sig)", "background-color": "var(--sig-dim)", "border-top-color": tint("--sig", 40) }],
    ["[data-probe=chip-rec]", { color: "var(--danger)", "background-color": "var(--danger-dim)", "border-top-color": tint("--danger", 45) }],
    ["[data-probe=chip-rec] .chip-clock", { color: fg }],
    ["[data-probe=dot]", { width: "7px", height: "7px", "background-color": "var(--fg-3)" }],
    ["[data-probe=dot-ready]", { "background-color": "var(--sig)" }],
    ["[data-probe=dot-warn]", { "background-color": "var(--warn)" }],
    ["[data-probe=dot-danger]", { "background-color": "var(--danger)" }],
    ["[data-probe=dot-data]", { "background-color": "var(--data)" }],
    ["[data-probe=segmented]", { "padding-top": "3px", "background-color": "var(--bg)", "border-top-color": "var(--line)" }],
    ["[data-probe=segment]", { height: "34px", color: "var(--fg-2)", "background-color": "transparent" }],
    ["[data-probe=segment-chosen]", { color: "var(--bg)", "background-color": "var(--sig)", "font-weight": "700" }],
    ["[data-probe=check-row]", { "background-color": "var(--bg)", "border-top-left-radius": "12px", cursor: "pointer" }],
    ["[data-probe=check-row] input", { width: "17px", height: "17px", "accent-color": "oklch(0.88 0.19 118)" }],
    ["[data-probe=banner-danger]", { "background-color": tint("--danger", 7), "border-top-color": tint("--danger", 45) }],
    ["[data-probe=banner-warn]", { "background-color": tint("--warn", 7), "border-top-color": tint("--warn", 34) }],
    ["[data-probe=banner-neutral]", { "background-color": "var(--bg-2)", "border-top-color": "var(--line)" }],
    ["[data-probe=panel]", { "background-color": "var(--bg-2)", "border-top-color": "var(--line)", "border-top-left-radius": "14px" }],
    ["[data-probe=kicker]", { "font-size": "12px", "text-transform": "uppercase", "letter-spacing": "1.92px", color: "var(--fg-3)" }],
    ["[data-probe=kicker-ko]", { "letter-spacing": "0.24px" }],
    ["[data-probe=display]", { "font-size": "26px", "font-weight": "800", "letter-spacing": "-1.17px" }],
    ["[data-probe=session-head] .record-orb i", { "background-color": "var(--danger)" }],
    ["[data-probe=session-head-paused] .record-orb i", { "background-color": "var(--warn)" }],
    ["[data-probe=session-head-ready] .record-orb", { "background-color": "var(--sig-dim)", "border-top-color": tint("--sig", 40) }],
    ["[data-probe=clip]", { "border-left-width": "3px", "border-left-color": "var(--lane-click)", "min-width": "34px" }],
    ["[data-probe=clip-uncapped]", { "border-left-color": "var(--line-2)" }],
    ["[data-probe=clip-latest]", { "border-left-width": "3px", "border-left-color": "var(--sig)", "background-color": "var(--sig-dim)" }],
    ["[data-probe=clip-latest] time", { color: "var(--sig)" }],
    ["[data-probe=clip-pending]", { "border-left-width": "1px", "border-left-style": "dashed", "border-left-color": "var(--line)" }],
    ["[data-probe=playhead]", { width: "2px", "background-color": "var(--sig)" }],
    ["[data-probe=clip-row-bar]", { "background-color": "var(--line-2)" }],
    ["[data-probe=clip-row-last]", { "border-bottom-width": "0px" }],
    ["[data-probe=result-primary]", { "border-top-color": "var(--line-2)" }],
  ];

  it("draws each control and surface in each of its states from the tokens", async () => {
    await withPage("gallery.html", DEFAULT_SIZE, async (page) => {
      for (const [selector, expected] of cases) await expectStyle(page, selector, expected);
    });
  });

  it.each([
    ["[data-probe=btn]", "var(--bg-3)"],
    ["[data-probe=btn-disabled]", "transparent"],
    ["[data-probe=btn-primary]", "var(--sig-hover)"],
    ["[data-probe=btn-primary-disabled]", "var(--sig-dim)"],
    ["[data-probe=btn-danger]", "var(--danger-dim)"],
    ["[data-probe=btn-danger-disabled]", "transparent"],
  ])("fills %s with %s under the pointer", async (selector, fill) => {
    await withPage("gallery.html", DEFAULT_SIZE, async (page) => {
      // Without motion the hover colour is there at once, not mid-transition.
      await page.hover(selector, { force: true });
      await expectStyle(page, selector, { "background-color": fill });
    });
  });

  it("keeps the lane's segments 34px wide and scrolls it sideways when they do not fit", async () => {
    await withPage("gallery.html", MINIMUM_SIZE, async (page) => {
      const lane = await page.evaluate(() => {
        const track = document.querySelector<HTMLElement>("[data-probe=step-lane] .lane-track");
        const scroll = document.querySelector<HTMLElement>("[data-probe=step-lane] .lane-scroll");
        if (track === null || scroll === null) throw new Error("no lane");
        track.style.setProperty("--lane-clip-count", "40");
        const clips = track.querySelector(".lane-clips");
        for (let i = 0; i < 35; i += 1) clips?.insertAdjacentHTML("afterbegin", '<div class="clip" style="flex: 1 1 0"><strong>클릭</strong></div>');
        const widths = [...track.querySelectorAll(".clip")].map((clip) => clip.getBoundingClientRect().width);
        return { narrowest: Math.min(...widths), scrolls: scroll.scrollWidth > scroll.clientWidth, scrollsDown: scroll.scrollHeight > scroll.clientHeight };
      });
      expect(lane.narrowest).toBeGreaterThanOrEqual(34);
      expect(lane.scrolls).toBe(true);
      expect(lane.scrollsDown).toBe(false);
    });
  });
});

describe("selection, preparation and picker styles", () => {
  const tint = (token: string, percent: number) => `color-mix(in oklch, var(${token}) ${percent}%, transparent)`;

  it("draws the choices in their states from the tokens", async () => {
    await withPage("choices.html", DEFAULT_SIZE, async (page) => {
      await expectStyle(page, "[data-probe=target-recommended]", { "border-top-color": "var(--sig)", cursor: "pointer" });
      await expectStyle(page, "[data-probe=target-card]", { "border-top-color": "var(--line)", "background-color": "var(--bg-2)" });
      await expectStyle(page, "[data-probe=target-disabled]", { opacity: "0.55", cursor: "default" });
      await expectStyle(page, "[data-probe=mode-chosen]", { "border-top-color": "var(--sig)" });
      await expectStyle(page, "[data-probe=mode-radio-chosen]", { "background-color": "var(--sig)" });
      await expectStyle(page, "[data-probe=mode-disabled]", { opacity: "0.55" });
      await expectStyle(page, "[data-probe=permission-required]", { "border-top-color": "var(--sig)" });
      await expectStyle(page, "[data-probe=permission-icon-ready]", { color: "var(--sig)", "background-color": "var(--sig-dim)", "border-top-color": tint("--sig", 40) });
      await expectStyle(page, "[data-probe=device-row]", { "background-color": "var(--bg-3)", "border-top-style": "solid", cursor: "pointer" });
      await expectStyle(page, "[data-probe=device-idle]", { "background-color": tint("--bg-3", 45), "border-top-style": "dashed", cursor: "default" });
      await expectStyle(page, "[data-probe=device-idle] .device-badge", { color: "var(--fg-3)", "background-color": "var(--bg-4)" });
      await expectStyle(page, "[data-probe=device-idle] strong", { color: "var(--fg-2)" });
      await expectStyle(page, "[data-probe=device-idle] .device-state", { color: "var(--warn)" });
      await expectStyle(page, "[data-probe=pairing-code]", { "user-select": "all", "word-break": "break-all" });
      await expectStyle(page, "[data-probe=drag-app]", { cursor: "grab", "border-top-color": "var(--sig)" });
      await expectStyle(page, "[data-probe=guide-status]", { "border-top-color": tint("--sig", 40) });
    });
  });

  it.each([
    ["[data-probe=target-recommended]", "var(--line-2)"],
    ["[data-probe=target-card]", "var(--line-2)"],
    ["[data-probe=target-disabled]", "var(--line)"],
    ["[data-probe=mode-chosen]", "var(--line-2)"],
    ["[data-probe=mode-disabled]", "var(--line)"],
  ])("gives %s a %s border under the pointer", async (selector, border) => {
    await withPage("choices.html", DEFAULT_SIZE, async (page) => {
      await page.hover(selector, { force: true });
      await expectStyle(page, selector, { "border-top-color": border });
    });
  });

  it("keeps the chosen mode card's ring under the pointer", async () => {
    await withPage("choices.html", DEFAULT_SIZE, async (page) => {
      const ring = await computed(page, "[data-probe=mode-chosen]", ["box-shadow"]);
      await page.hover("[data-probe=mode-chosen]");
      expect(await computed(page, "[data-probe=mode-chosen]", ["box-shadow"])).toEqual(ring);
      expect(ring["box-shadow"]).toContain("0px 0px 0px 3px");
    });
  });

  it("shares the width out at the minimum size: settings, grids and window tiles", async () => {
    await withPage("choices.html", MINIMUM_SIZE, async (page) => {
      const columns = (selector: string) =>
        page.evaluate((sel) => getComputedStyle(document.querySelector(sel)!).gridTemplateColumns.split(" ").length, selector);
      // The settings grid repeats columns to fit and collapses the empty ones.
      const settingWidths = (selector: string) =>
        page.evaluate((sel) => [...document.querySelectorAll(`${sel} > .setting`)].map((el) => Math.round(el.getBoundingClientRect().width)), selector);
      expect(await settingWidths("[data-probe=settings-one]")).toEqual([656 - 2 - 32]);
      expect(await settingWidths("[data-probe=settings-three]")).toEqual(Array(3).fill(Math.round((656 - 2 - 32 - 2 * 16) / 3)));
      expect(await columns("[data-probe=target-grid]")).toBe(2);
      expect((await box(page, "[data-probe=target-card]")).width).toBe(320);
      // A 600px sheet's body (554px inside its border and padding) holds two
      // tiles a row; a 660px one (614px) three.
      expect(await columns("[data-probe=window-grid-600]")).toBe(2);
      expect(await columns("[data-probe=window-grid-660]")).toBe(3);
      const ellipsis = await page.evaluate(() =>
        ["[data-probe=device-row] strong", "[data-probe=window-tile] strong"].map((sel) => {
          const el = document.querySelector<HTMLElement>(sel)!;
          return [getComputedStyle(el).textOverflow, el.scrollWidth > el.clientWidth];
        }),
      );
      expect(ellipsis).toEqual([["ellipsis", true], ["ellipsis", true]]);
    });
  });
});

describe("the frame at the window's sizes", () => {
  // Custom title bar: rows 52, 46, rest, 46; the stage's padding is 24/32/20.
  it.each([
    [DEFAULT_SIZE, { stage: 636, content: [976, 592], sheet: 660, narrow: 620, sheetMax: 688 }],
    [MINIMUM_SIZE, { stage: 496, content: [656, 452], sheet: 600, narrow: 600, sheetMax: 548 }],
  ] as const)("measures the shell, the sheets and the notice at %o", async (size, want) => {
    const name = `${size.width}x${size.height}`;
    await withPage("frame.html?notice", size, async (page) => {
      expect((await box(page, "[data-probe=titlebar]")).height).toBe(52);
      expect((await box(page, "[data-probe=step-ruler]")).height).toBe(46);
      expect((await box(page, "[data-probe=status-bar]")).height).toBe(46);
      const stage = await box(page, "[data-probe=stage]");
      expect(stage.height).toBe(want.stage);
      expect(await computed(page, "[data-probe=stage]", ["padding-top", "padding-left", "padding-bottom"])).toEqual({ "padding-top": "24px", "padding-left": "32px", "padding-bottom": "20px" });
      expect([stage.width - 64, stage.height - 44]).toEqual(want.content);
      const notice = await box(page, "[data-probe=notice]");
      expect([notice.width, notice.y, notice.x + notice.width / 2]).toEqual([440, 52 + 14, size.width / 2]);
      // The step bar sits at the bottom of a short screen.
      const bar = await box(page, "[data-probe=step-bar]");
      expect(bar.y + bar.height).toBe(stage.y + stage.height - 20);
      await expectStyle(page, "[data-probe=titlebar]", { "background-color": "var(--bg-2)" });
      await expectStyle(page, "[data-probe=step-ruler]", { "background-color": "var(--bg)" });
      await expectStyle(page, "[data-probe=status-bar]", { "background-color": "var(--bg-2)" });
      await expectStyle(page, "body", { "background-color": "var(--bg)" });
      await expectStyle(page, "[data-probe=beat-current]", { color: "var(--sig)", "font-weight": "700" });
      await expectStyle(page, "[data-probe=beat-done]", { color: "var(--fg-2)" });
      await expectStyle(page, "[data-probe=beat-later]", { color: "var(--fg-3)" });
      // Each connector keeps 14px from the beats on either side of it.
      const gaps = await page.evaluate(() => {
        const parts = [...document.querySelectorAll("[data-probe=step-ruler] .ruler-track > *")].map((part) => part.getBoundingClientRect());
        return parts.slice(1).map((part, index) => Math.round(part.left - (parts[index]?.right ?? 0)));
      });
      expect(gaps).toEqual(Array(8).fill(14));
      await shot(page, `styles-frame-${name}`);
    });
    for (const kind of ["wide", "narrow"] as const) {
      await withPage(`frame.html?sheet=${kind}`, size, async (page) => {
        const sheet = await box(page, "[data-probe=sheet]");
        expect(sheet.width).toBe(kind === "wide" ? want.sheet : want.narrow);
        expect(sheet.y).toBe(52);
        expect(await computed(page, "[data-probe=sheet]", ["max-height"])).toEqual({ "max-height": `${want.sheetMax}px` });
        expect((await box(page, "[data-probe=sheet-backdrop]")).y).toBe(52);
        await shot(page, `styles-sheet-${kind}-${name}`);
      });
    }
    for (const fixture of ["gallery", "choices"]) {
      await withPage(`${fixture}.html`, size, async (page) => {
        await shot(page, `styles-${fixture}-${name}`, true);
      });
    }
  });

  it("breaks a long heading inside the stage and scrolls a tall screen under the step bar", async () => {
    await withPage("frame.html", MINIMUM_SIZE, async (page) => {
      await page.evaluate(() => {
        const heading = document.querySelector(".stage-head h1");
        if (heading !== null) heading.textContent = "캡처".repeat(3) + "x".repeat(120);
      });
      const stage = await page.evaluate(() => {
        const el = document.querySelector<HTMLElement>("[data-probe=stage]")!;
        return { scrollWidth: el.scrollWidth, clientWidth: el.clientWidth };
      });
      expect(stage.scrollWidth).toBe(stage.clientWidth);
      await page.evaluate(() => {
        const bar = document.querySelector("[data-probe=step-bar]");
        for (let i = 0; i < 6; i += 1) bar?.insertAdjacentHTML("beforebegin", '<div class="panel" style="height: 120px; flex: none"></div>');
      });
      const scrolled = await page.evaluate(() => {
        const el = document.querySelector<HTMLElement>("[data-probe=stage]")!;
        return { scrolls: el.scrollHeight > el.clientHeight, stage: el.getBoundingClientRect().bottom, bar: document.querySelector("[data-probe=step-bar]")!.getBoundingClientRect().bottom };
      });
      expect(scrolled.scrolls).toBe(true);
      // The bar keeps to the stage's bottom edge instead of scrolling away.
      expect(scrolled.bar).toBeLessThanOrEqual(scrolled.stage);
      expect(scrolled.bar).toBeGreaterThan(scrolled.stage - 21);
      // What scrolls under the bar stays hidden below it, and the strip that
      // hides it adds nothing to the stage's scrolling.
      expect(await stageBelowStepBar(page)).toEqual([]);
      expect(await overflowingText(page)).toEqual([]);
      await addRule(page, ".step-bar::after { display: none }");
      expect(await stageBelowStepBar(page)).toEqual([expect.stringContaining("shows below the step bar")]);
    });
  });

  it("keeps a long sheet inside the window, its body scrolling between head and foot", async () => {
    await withPage("frame.html?sheet=wide", MINIMUM_SIZE, async (page) => {
      await page.evaluate(() => {
        const body = document.querySelector("[data-probe=sheet-body]");
        const section = body?.querySelector(".sheet-section");
        for (let i = 0; i < 8; i += 1) body?.append(section!.cloneNode(true));
      });
      const sheet = await box(page, "[data-probe=sheet]");
      expect(sheet.height).toBe(548);
      const foot = await box(page, "[data-probe=sheet-foot]");
      expect(foot.y + foot.height).toBeLessThanOrEqual(sheet.y + sheet.height);
      expect(await page.evaluate(() => {
        const body = document.querySelector<HTMLElement>("[data-probe=sheet-body]")!;
        return body.scrollHeight > body.clientHeight;
      })).toBe(true);
    });
  });

  it("wraps the step bar on windows and keeps the primary button at the end of its line", async () => {
    await withPage("frame.html", MINIMUM_SIZE, async (page) => {
      await page.evaluate(() => {
        document.documentElement.setAttribute("data-platform", "windows");
        const bar = document.querySelector("[data-probe=step-bar]");
        const back = bar?.querySelector(".btn");
        for (let i = 0; i < 5; i += 1) back?.after(back.cloneNode(true));
      });
      const bar = await box(page, "[data-probe=step-bar]");
      const primary = await box(page, "[data-probe=step-bar] > .btn.is-primary");
      const note = await box(page, "[data-probe=step-bar-note]");
      expect(bar.height).toBeGreaterThan(44 + 24 + 2);
      expect(note.width).toBeGreaterThanOrEqual(160);
      expect(primary.x + primary.width).toBe(bar.x + bar.width - 1 - 14);
    });
  });

  it("shrinks only the status note when the status bar runs out of room", async () => {
    await withPage("frame.html", MINIMUM_SIZE, async (page) => {
      await page.evaluate(() => {
        const cell = document.querySelector(".status-cell");
        const bar = document.querySelector("[data-probe=status-bar]");
        for (let i = 0; i < 2; i += 1) bar?.insertBefore(cell!.cloneNode(true), bar.firstChild);
      });
      const widths = await page.evaluate(() =>
        [...document.querySelectorAll("[data-probe=status-bar] > *")].map((el) => ({ cls: el.className, fits: el.scrollWidth <= el.clientWidth, height: el.getBoundingClientRect().height })),
      );
      const note = widths.find((cell) => cell.cls === "status-note");
      expect(note?.fits).toBe(false);
      expect(widths.filter((cell) => cell.cls !== "status-note" && !cell.fits)).toEqual([]);
      expect((await box(page, "[data-probe=status-bar]")).height).toBe(46);
    });
  });
});

describe("no text overflows its box at 720 × 640", () => {
  // Every run of text must lie inside the nearest element that draws a box
  // (a fill or a border) or that clips it, and inside the window; text cut on
  // purpose (an ellipsis) is left out.
  it.each(["gallery.html", "choices.html", "frame.html?notice", "frame.html?sheet=wide", "frame.html?sheet=narrow"])("on %s", async (fixture) => {
    await withPage(fixture, MINIMUM_SIZE, async (page) => {
      expect(await overflowingText(page)).toEqual([]);
    });
  });

  it("finds text that does leave its box", async () => {
    await withPage("gallery.html", MINIMUM_SIZE, async (page) => {
      await page.evaluate(() => {
        const chip = document.querySelector<HTMLElement>("[data-probe=chip-ready]");
        if (chip !== null) chip.style.width = "20px";
      });
      expect(await overflowingText(page)).toEqual([expect.stringContaining("leaves .chip is-ready")]);
    });
  });
});

describe("the rules that guard every screen find the faults they name", () => {
  // Each case makes one fault on a fixture page that is free of them.
  const cases: [string, string, (page: Page) => Promise<unknown>, (page: Page) => Promise<string[]>, string][] = [
    [
      "text inside its own box but cut off by a box around it that clips",
      "gallery.html",
      (page) =>
        page.evaluate(() => {
          const panel = document.querySelector("[data-probe=panel]")!;
          const clip = document.createElement("div");
          clip.className = "probe-clip";
          clip.style.cssText = "overflow: hidden; height: 12px";
          panel.before(clip);
          clip.append(panel);
        }),
      overflowingText,
      "leaves .probe-clip",
    ],
    [
      "a lane that scrolls a few pixels for its playhead's tip",
      "gallery.html",
      (page) =>
        page.evaluate(() => {
          const scroll = document.querySelector<HTMLElement>("[data-probe=step-lane] .lane-scroll")!;
          const tip = document.createElement("i");
          tip.style.cssText = "position: absolute; top: 0; right: -6px; width: 8px; height: 8px";
          scroll.style.position = "relative";
          scroll.append(tip);
        }),
      overflowingText,
      ".lane-scroll scrolls sideways by 6px beyond its content",
    ],
    [
      "a control in the engine's own font",
      "gallery.html",
      (page) => addRule(page, "[data-probe=btn] { font-family: revert }"),
      typeFaults,
      "is set in",
    ],
    [
      "a text at the document's own size",
      "gallery.html",
      (page) => page.evaluate(() => document.querySelector("[data-probe=panel]")?.insertAdjacentHTML("beforeend", "<span>clip 3: no video track</span>")),
      typeFaults,
      "keeps the document's 16px",
    ],
    [
      "a Korean label with Latin tracking",
      "gallery.html",
      (page) => page.evaluate(() => document.querySelector("[data-probe=kicker-ko]")?.classList.remove("ko")),
      typeFaults,
      'the label "버튼" is Korean without ko',
    ],
    [
      "Korean broken inside a word",
      "gallery.html",
      (page) =>
        page.evaluate(() => {
          const line = document.createElement("p");
          line.textContent = "녹화를 시작하면 대상 창이 앞으로 나옵니다";
          line.style.cssText = "width: 64px; font-size: 13px; word-break: normal";
          document.querySelector("[data-probe=panel]")?.append(line);
        }),
      typeFaults,
      "breaks inside a word",
    ],
    [
      "a part of a drawing that its rule does not reach",
      "gallery.html",
      (page) => page.evaluate(() => document.querySelector("[data-probe=panel]")?.insertAdjacentHTML("beforeend", "<span></span>")),
      typeFaults,
      "an empty span in section.panel is drawn 0 × ",
    ],
    [
      "a status bar button pushed past the window's edge",
      "frame.html",
      (page) => addRule(page, "[data-probe=status-bar] > .btn { position: relative; left: 30px }"),
      barControlsInWindow,
      'button "설정" of the status bar lies partly outside the window',
    ],
    [
      "a step bar button cut by a box around the bar",
      "frame.html",
      async (page) => {
        await addRule(page, "[data-probe=step-bar] { overflow: hidden }");
        await addRule(page, "[data-probe=step-bar] > .btn.is-primary { margin-right: -30px }");
      },
      barControlsInWindow,
      'button "녹화 시작 ⌃⇧R" of the step bar is cut by',
    ],
    [
      "two status bar buttons side by side with no room between them",
      "frame.html",
      async (page) => {
        await page.evaluate(() => {
          const button = document.querySelector("[data-probe=status-bar] > .btn")!;
          button.before(button.cloneNode(true));
        });
        await addRule(page, "[data-probe=status-bar] > .btn { margin: 0 }");
      },
      barControlsInWindow,
      'button "설정" and button "설정" of the status bar touch',
    ],
    [
      "a time that breaks onto a second line",
      "gallery.html",
      (page) => addRule(page, "[data-probe=clip] time { display: block; width: 10px; white-space: normal; overflow-wrap: anywhere }"),
      oneLineTexts,
      '"00:08" in time. takes more than one line',
    ],
    [
      "a button label that wraps",
      "gallery.html",
      (page) => addRule(page, "[data-probe=btn-lg-primary] { white-space: normal; width: 80px; height: auto }"),
      oneLineTexts,
      "in button.btn is-lg is-primary takes more than one line",
    ],
    [
      "a label cut by its ellipsis to a sliver",
      "gallery.html",
      (page) => addRule(page, "[data-probe=clip] strong { width: 5px }"),
      clippedLabels,
      '"클릭" in strong. is cut to 5 × ',
    ],
    [
      "a label cut without an ellipsis by a box that clips it",
      "gallery.html",
      (page) => page.evaluate(() => document.querySelector("[data-probe=panel]")?.insertAdjacentHTML("beforeend", '<div class="probe-cut" style="width: 30px; overflow: hidden; white-space: nowrap">기록 중</div>')),
      clippedLabels,
      '"기록 중" in div.probe-cut is cut to 30 × ',
    ],
  ];

  it.each(cases)("%s", async (_name, fixture, makeFault, rule, sentence) => {
    await withPage(fixture, MINIMUM_SIZE, async (page) => {
      await makeFault(page);
      expect(await rule(page)).toContainEqual(expect.stringContaining(sentence));
    });
  });

  it("lets a label be hidden whole or cut with an ellipsis after its first letter", async () => {
    await withPage("gallery.html", MINIMUM_SIZE, async (page) => {
      await page.evaluate(() => {
        const panel = document.querySelector("[data-probe=panel]")!;
        for (const width of [0, 26, 40]) {
          panel.insertAdjacentHTML("beforeend", `<strong style="display: block; width: ${width}px; font-size: 12px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis">수동 장면</strong>`);
        }
      });
      expect(await clippedLabels(page)).toEqual([]);
    });
  });
});
