import { ChevronRight, RefreshCw } from "lucide-react";
import { SheetFrame } from "../chrome/SheetFrame";
import type { DeviceInventory, DeviceInventoryEntry } from "../records/records";
import type { DeviceConnection, DevicePlatform } from "../records/words";
import { SheetFoot } from "./SheetFoot";

interface Props {
  devicePanelOpen: boolean;
  setDevicePanelOpen: (open: boolean) => void;
  deviceInventory?: DeviceInventory | undefined;
  deviceBusy: boolean;
  busy: boolean;
  screenReady: boolean;
  customAdbPath: string;
  setCustomAdbPath: (path: string) => void;
  refreshDevices: () => void;
  selectDevice: (entry: DeviceInventoryEntry) => void;
  selectMirroredDevice: (platform: DevicePlatform) => void;
}

const CONNECTION_LABELS: Record<DeviceConnection, string> = {
  simulator: "iOS Simulator",
  emulator: "Android Emulator",
  usb: "USB Android",
  "wireless-lan": "같은 LAN · 사용자 pairing",
};

export function deviceConnectionLabel(connection: DeviceConnection): string {
  return CONNECTION_LABELS[connection];
}

function Badge({ platform }: { platform: DevicePlatform }) {
  return <span className={`device-badge ${platform}`}>{platform === "ios" ? "iOS" : "AND"}</span>;
}

function DeviceRow({ entry, deviceBusy, selectDevice }: { entry: DeviceInventoryEntry; deviceBusy: boolean; selectDevice: (entry: DeviceInventoryEntry) => void }) {
  if (!entry.available) {
    return (
      <div className="device-row is-idle">
        <Badge platform={entry.platform} />
        <span className="device-identity">
          <strong>{entry.name}</strong>
          <small>{deviceConnectionLabel(entry.connection)}</small>
        </span>
        <span className="device-state">실행 또는 연결 필요</span>
      </div>
    );
  }
  return (
    <button type="button" className="device-row" disabled={deviceBusy} onClick={() => selectDevice(entry)}>
      <Badge platform={entry.platform} />
      <span className="device-identity">
        <strong>{entry.name}</strong>
        <small>{`${deviceConnectionLabel(entry.connection)} · 캡처 가능`}</small>
      </span>
      <ChevronRight size={16} aria-hidden="true" />
    </button>
  );
}

export function DevicePickerSheet(props: Props) {
  const { devicePanelOpen, deviceInventory, deviceBusy, busy, screenReady } = props;
  if (!devicePanelOpen) return null;
  const close = () => props.setDevicePanelOpen(false);
  const devices = deviceInventory?.devices ?? [];
  const noneAvailable = deviceInventory !== undefined && !devices.some((entry) => entry.available);
  const mirrorDisabled = !screenReady || busy;
  return (
    <SheetFrame titleId="device-sheet-title" width="wide" onClose={close}>
      <div className="sheet-head">
        <span className="kicker ko">캡처 대상 선택</span>
        <h2 id="device-sheet-title">모바일 기기</h2>
        <p>기기 ID는 선택 명령에만 쓰고 project·journal에는 남기지 않습니다.</p>
      </div>
      <div className="sheet-body">
        <section className="sheet-section">
          <div className="sheet-section-head">
            <span className="kicker ko">연결된 기기</span>
            <span className="rule" />
            <button type="button" className="btn is-sm" disabled={deviceBusy} onClick={props.refreshDevices}>
              <RefreshCw size={13} /> {deviceBusy ? "찾는 중…" : "다시 찾기"}
            </button>
          </div>
          {deviceInventory?.adbError !== undefined && deviceInventory.adbError !== null && <p className="device-error">{deviceInventory.adbError}</p>}
          <div className="device-list">
            {devices.map((entry) => (
              <DeviceRow key={`${entry.platform}-${entry.id}`} entry={entry} deviceBusy={deviceBusy} selectDevice={props.selectDevice} />
            ))}
            {noneAvailable && <p className="device-empty">실행 중인 Simulator 또는 연결된 Android 기기가 없습니다.</p>}
          </div>
        </section>
        <section className="sheet-section">
          <div className="sheet-section-head">
            <span className="kicker ko">이미 열려 있는 미러링 창</span>
            <span className="rule" />
          </div>
          <div className="mirror-actions">
            <button type="button" className="btn is-lg" disabled={mirrorDisabled} onClick={() => props.selectMirroredDevice("ios")}>
              iPhone · iPad 창 고르기
            </button>
            <button type="button" className="btn is-lg" disabled={mirrorDisabled} onClick={() => props.selectMirroredDevice("android")}>
              Android 미러링 창 고르기
            </button>
          </div>
        </section>
        <section className="sheet-section">
          <div className="sheet-section-head">
            <span className="kicker">adb</span>
            <span className="kicker ko">경로 · 선택 사항</span>
            <span className="rule" />
          </div>
          <input
            className="field"
            type="text"
            aria-label="사용자 지정 adb 경로"
            value={props.customAdbPath}
            placeholder={deviceInventory?.adbPath ?? "~/Library/Android/sdk/platform-tools/adb"}
            onChange={(event) => props.setCustomAdbPath(event.target.value)}
          />
        </section>
      </div>
      <SheetFoot lines={["무선 ADB는 직접 pair한 사설·링크로컬 주소만 허용합니다.", "기기에서 직접 한 터치는 수동 장면으로 남습니다."]} onClose={close} />
    </SheetFrame>
  );
}
