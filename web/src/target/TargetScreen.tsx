import "./target.css";
import { StepBar } from "../chrome/StepBar";
import type { PlatformFlags } from "../platform/platform";
import { isConnected } from "../records/predicates";
import type { CaptureSupport, CloudUploadResult, DesktopConnectionView, DeviceInventory, RecoverableSession } from "../records/records";
import { CloudUploadCard } from "../save/CloudUploadCard";
import { DisplayWarning } from "./DisplayWarning";
import { RecoveryList } from "./RecoveryList";
import { TargetGrid } from "./TargetGrid";

interface Props {
  platform: Pick<PlatformFlags, "platformIsMac" | "machineWord">;
  busy: boolean;
  capturePickerAvailable: boolean;
  support?: CaptureSupport | undefined;
  deviceInventory?: DeviceInventory | undefined;
  visibleRecoveries: readonly RecoverableSession[];
  connection?: DesktopConnectionView | undefined;
  cloudBusy: boolean;
  cloudUpload?: CloudUploadResult | undefined;
  discardPending?: string | undefined;
  displayWarning: boolean;
  setDiscardPending: (sessionId: string | undefined) => void;
  resolveRecovery: (recovery: RecoverableSession, discard: boolean) => void;
  uploadRecoveredCapture: (recovery: RecoverableSession) => void;
  setDisplayWarning: (open: boolean) => void;
  selectTarget: (target: "display") => void;
  setDeviceInventory: (inventory: DeviceInventory | undefined) => void;
  setDevicePanelOpen: (open: boolean) => void;
  chooseWindowTarget: () => void;
  openDevicePanel: () => void;
  openStudio: () => void;
  openPermissions: () => void;
  openSavedCapture: () => void;
}

export function TargetScreen(props: Props) {
  return (
    <>
      <div className="stage-head">
        <div>
          <h1>무엇을 녹화할까요?</h1>
          <p>{`클릭·스크롤·입력을 편집 가능한 장면으로 기록합니다. PNG는 WebView를 거치지 않고 ${props.platform.machineWord}에 바로 저장됩니다.`}</p>
        </div>
      </div>
      <RecoveryList
        visibleRecoveries={props.visibleRecoveries}
        connection={props.connection}
        cloudBusy={props.cloudBusy}
        discardPending={props.discardPending}
        setDiscardPending={props.setDiscardPending}
        resolveRecovery={props.resolveRecovery}
        uploadRecoveredCapture={props.uploadRecoveredCapture}
      />
      <DisplayWarning displayWarning={props.displayWarning} setDisplayWarning={props.setDisplayWarning} selectTarget={props.selectTarget} />
      <TargetGrid
        platform={props.platform}
        busy={props.busy}
        capturePickerAvailable={props.capturePickerAvailable}
        support={props.support}
        deviceInventory={props.deviceInventory}
        setDeviceInventory={props.setDeviceInventory}
        setDevicePanelOpen={props.setDevicePanelOpen}
        setDisplayWarning={props.setDisplayWarning}
        chooseWindowTarget={props.chooseWindowTarget}
        openDevicePanel={props.openDevicePanel}
      />
      <CloudUploadCard cloudUpload={props.cloudUpload} openStudio={props.openStudio} />
      <StepBar
        back={{ label: "준비 단계", onClick: props.openPermissions }}
        primary={{ label: "저장된 녹화 열기", onClick: props.openSavedCapture }}
        note={
          isConnected(props.connection)
            ? "카드를 고르면 모드를 정하는 단계로 넘어갑니다."
            : "카드를 고르면 모드를 정하는 단계로 넘어갑니다. 계정은 아직 연결되지 않았습니다 — 저장하려면 준비 단계에서 연결해 주세요."
        }
      />
    </>
  );
}
