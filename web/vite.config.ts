import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  base: "/",
  // The build lists 140-odd font files; only problems are worth printing.
  logLevel: "warn",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    // Every font must be a file of its own: the page's content security policy
    // admits fonts only from the page's origin, so a font inlined as a data URL
    // would be refused by the web view.
    assetsInlineLimit: 0,
    // One module, nothing to preload; keeps the helper out of the script.
    modulePreload: false,
    // The web views are current engines; the build needs no down-levelling.
    target: "es2022",
    rollupOptions: {
      // The schema library's sources carry a comment Rollup cannot place; it
      // only says so, and drops the comment.
      onwarn(warning, warn) {
        if (warning.code === "INVALID_ANNOTATION" && warning.id?.includes("/node_modules/zod/")) return;
        warn(warning);
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
