import type { PlatformFlags } from "../platform/platform";
import type { CaptureSupport, DeviceInventory } from "../records/records";
import { TargetCard } from "./TargetCard";
import { TargetFigure } from "./TargetFigure";

interface Props {
  platform: Pick<PlatformFlags, "platformIsMac" | "machineWord">;
  busy: boolean;
  capturePickerAvailable: boolean;
  support?: CaptureSupport | undefined;
  deviceInventory?: DeviceInventory | undefined;
  setDeviceInventory: (inventory: DeviceInventory | undefined) => void;
  setDevicePanelOpen: (open: boolean) => void;
  setDisplayWarning: (open: boolean) => void;
  chooseWindowTarget: () => void;
  openDevicePanel: () => void;
}

export function TargetGrid(props: Props) {
  const { platform, busy, capturePickerAvailable } = props;
  const mac = platform.platformIsMac;
  const devices = props.deviceInventory?.devices.filter((entry) => entry.available).length ?? 0;
  const anySupport = props.support?.supported === true;
  return (
    <div className="target-grid">
      <TargetCard
        title="앱 창만 녹화"
        badge="추천"
        recommended
        note="가장 안전"
        description="알림과 다른 앱은 프레임 밖에 남습니다."
        figure={<TargetFigure variant="window" machineWord={platform.machineWord} />}
        disabled={busy || !capturePickerAvailable}
        onClick={props.chooseWindowTarget}
      />
      <TargetCard
        title="화면 전체 녹화"
        recommended={false}
        note="개인정보 확인"
        noteTone="warn"
        description="발표나 여러 앱을 오가는 흐름에 적합해요."
        figure={<TargetFigure variant="display" machineWord={platform.machineWord} />}
        disabled={busy || !capturePickerAvailable}
        onClick={() => props.setDisplayWarning(true)}
      />
      <TargetCard
        title="모바일 기기 연결"
        recommended={false}
        note={devices > 0 ? `${devices}대 감지됨` : undefined}
        noteTone="data"
        description={mac ? "Simulator · Emulator · USB · 무선 ADB." : "Android Emulator · USB · 무선 ADB."}
        figure={<TargetFigure variant="device" machineWord={platform.machineWord} />}
        disabled={busy || !anySupport}
        onClick={props.openDevicePanel}
      />
      <TargetCard
        title="미러링 창 녹화"
        recommended={false}
        note={mac ? undefined : "macOS 전용"}
        noteTone="warn"
        description={
          mac
            ? "이미 열려 있는 기기 창을 그대로 고릅니다."
            : "iPhone 미러링은 macOS에서만 제공됩니다. Android 창은 앱 창 녹화로 담을 수 있습니다."
        }
        figure={<TargetFigure variant="mirror" machineWord={platform.machineWord} />}
        disabled={busy || !capturePickerAvailable || !mac}
        onClick={() => {
          props.setDeviceInventory(undefined);
          props.setDevicePanelOpen(true);
        }}
      />
    </div>
  );
}
