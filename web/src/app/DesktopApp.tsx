import { useMemo } from "react";
import type { Bridge } from "../bridge/bridge";
import { BeatRuler } from "../chrome/BeatRuler";
import { ErrorBanners } from "../chrome/ErrorBanners";
import { StatusBar } from "../chrome/StatusBar";
import { TitleBar } from "../chrome/TitleBar";
import { InputGuideSheet } from "../inputGuide/InputGuideSheet";
import { QuitNotice, TargetProjectNotice } from "../notices/FloatingNotices";
import { DevicePickerSheet } from "../pickers/DevicePickerSheet";
import { WindowPickerSheet } from "../pickers/WindowPickerSheet";
import type { PlatformFlags } from "../platform/platform";
import { SettingsSheet } from "../settings/SettingsSheet";
import { targetStageCaptureError } from "../target/targetStageCaptureError";
import { StageScreen, assetImageUrlOf } from "./Stage";
import { useDesktopApp } from "./useDesktopApp";

interface Props {
  bridge: Bridge;
  platform: PlatformFlags;
}

const STATUS_NOTE = "비밀번호·인증번호 값은 저장하지 않습니다";

// The main window's page: the frame that the stages, bars and sheets fill.
// Its first row is the title bar, on the native side or drawn by the page.
export function DesktopApp({ bridge, platform }: Props) {
  const { state, derived, actions: a } = useDesktopApp(bridge);
  const assetImageUrl = useMemo(() => assetImageUrlOf(bridge), [bridge]);
  const targetProjectId = state.connection?.targetProjectId;
  const lastAssetPath = state.session?.lastAssetPath;
  const hasLastAsset = lastAssetPath !== undefined && lastAssetPath !== null && lastAssetPath !== "";
  const captureError = derived.beat === "target" ? targetStageCaptureError(state.captureError, state.support, platform) : state.captureError;
  return (
    <main className="shell">
      <TitleBar bridge={bridge} nativeTitleBar={platform.usesNativeTitleBar} recording={derived.recording} />
      <BeatRuler beat={derived.beat} />
      {targetProjectId !== undefined && targetProjectId !== null && targetProjectId !== "" && <TargetProjectNotice />}
      {state.quitNoticeOpen && <QuitNotice onClose={a.closeQuitNotice} />}
      <div className="stage" data-beat={derived.beat}>
        <StageScreen state={state} derived={derived} actions={a} platform={platform} assetImageUrl={assetImageUrl} />
        <ErrorBanners error={captureError} cloudError={state.cloudError} platform={platform} />
      </div>
      <StatusBar
        sessionNotice={derived.sessionNotice}
        readyPermissionCount={derived.readyPermissionCount}
        captureMode={state.settings?.captureMode}
        companion={state.companion}
        connection={state.connection}
        note={STATUS_NOTE}
        onOpenPermissions={a.togglePermissions}
        onOpenSettings={a.openSettings}
        onRevealDirectory={hasLastAsset ? () => void a.revealLastAsset() : undefined}
      />
      <SettingsSheet
        platform={platform}
        settingsOpen={state.settingsOpen}
        settings={state.settings}
        busy={state.settingsBusy}
        error={state.settingsError}
        chooseCaptureRoot={() => void a.chooseCaptureRoot()}
        resetCaptureRoot={() => void a.resetCaptureRoot()}
        setDeleteAfterUpload={(value) => void a.setDeleteAfterUpload(value)}
        onClose={a.closeSettings}
      />
      <WindowPickerSheet
        windowPanelOpen={state.windowPanelOpen}
        setWindowPanelOpen={a.setWindowPanelOpen}
        windowOptions={state.windowOptions}
        windowsBusy={state.windowsBusy}
        busy={derived.busy}
        refreshWindows={() => void a.refreshWindows()}
        selectWindow={(windowId) => void a.selectWindow(windowId)}
      />
      <DevicePickerSheet
        devicePanelOpen={state.devicePanelOpen}
        setDevicePanelOpen={a.setDevicePanelOpen}
        deviceInventory={state.deviceInventory}
        deviceBusy={state.deviceBusy}
        busy={derived.busy}
        screenReady={derived.screenReady}
        customAdbPath={state.customAdbPath}
        setCustomAdbPath={a.setCustomAdbPath}
        refreshDevices={() => void a.refreshDevices()}
        selectDevice={(entry) => void a.selectDevice(entry)}
        selectMirroredDevice={(devicePlatform) => void a.selectMirroredDevice(devicePlatform)}
      />
      <InputGuideSheet
        inputGuideOpen={state.inputGuideOpen}
        inputSetup={state.inputSetup}
        inputSetupBusy={state.inputSetupBusy}
        support={state.support}
        prepareInputMonitoring={() => void a.prepareInputMonitoring()}
        recheckInputMonitoring={() => void a.recheckInputMonitoring()}
        setInputGuideOpen={a.setInputGuideOpen}
        startDragOut={(request) => void bridge.startDragOut(request).catch(() => undefined)}
      />
    </main>
  );
}
