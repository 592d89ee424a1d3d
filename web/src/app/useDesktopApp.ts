import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import type { Bridge } from "../bridge/bridge";
import { useHostEvent } from "../bridge/useHostEvent";
import { type ControllerClock, browserClock, createDesktopController } from "./controller";
import { deriveDesktop } from "./derived";

export const RECORDING_CLOCK_MS = 1_000;
export const INPUT_GUIDE_POLL_MS = 1_500;
export const QUIT_NOTICE_MS = 6_000;

/** The controller of the main window's page, with its listeners and timers bound to the component's life. */
export function useDesktopApp(host: Bridge, clock: ControllerClock = browserClock) {
  const [controller] = useState(() => createDesktopController(host, clock));
  const { store, handlers } = controller;
  const state = useSyncExternalStore(
    (onChange) => store.subscribe(() => onChange()),
    store.get,
  );

  useEffect(() => controller.start(), [controller]);

  useHostEvent(host, "smart-capture-updated", handlers.onSessionUpdated);
  useHostEvent(host, "desktop://shortcut", handlers.onShortcut);
  useHostEvent(host, "desktop://quit-blocked", handlers.onQuitBlocked);
  useHostEvent(host, "desktop://menu-bar-capture-failed", handlers.onMenuBarCaptureFailed);
  useHostEvent(host, "desktop-connection-updated", handlers.onConnectionUpdated);
  useHostEvent(host, "companion-updated", handlers.onCompanionUpdated);

  const status = state.session?.status;
  useEffect(() => {
    // Replaced whenever the status changes, as the quit key guard reads it.
    window.addEventListener("keydown", handlers.guardQuitKey, true);
    return () => window.removeEventListener("keydown", handlers.guardQuitKey, true);
  }, [handlers, status]);

  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === "visible") handlers.onWindowReturn();
      else handlers.onWindowLeft();
    };
    window.addEventListener("focus", handlers.onWindowReturn);
    window.addEventListener("blur", handlers.onWindowLeft);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("focus", handlers.onWindowReturn);
      window.removeEventListener("blur", handlers.onWindowLeft);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [handlers]);

  useEffect(() => {
    if (status !== "recording") return;
    const timer = setInterval(handlers.tickClock, RECORDING_CLOCK_MS);
    return () => clearInterval(timer);
  }, [handlers, status]);

  const { quitNoticeOpen } = state;
  useEffect(() => {
    if (!quitNoticeOpen) return;
    const timer = setTimeout(() => store.update({ quitNoticeOpen: false }), QUIT_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [store, quitNoticeOpen]);

  const guideWaits = state.inputGuideOpen && state.support?.inputMonitoringGranted !== true;
  useEffect(() => {
    if (!guideWaits) return;
    const timer = setInterval(handlers.pollSupport, INPUT_GUIDE_POLL_MS);
    return () => clearInterval(timer);
  }, [handlers, guideWaits]);

  const derived = useMemo(() => deriveDesktop(state), [state]);
  return { state, derived, actions: controller.actions };
}
