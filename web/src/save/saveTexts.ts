import type { CloudUploadResult, DesktopConnectionView, VideoInspection } from "../records/records";

/** What the save screen's texts are chosen by. */
export interface SaveFacts {
  cloudUpload?: CloudUploadResult | undefined;
  connection?: DesktopConnectionView | undefined;
  videoInspection?: VideoInspection | undefined;
  hasClips: boolean;
  connected: boolean;
  machineWord: string;
}

export function resultHeading({ cloudUpload, machineWord }: SaveFacts): string {
  return cloudUpload !== undefined ? "Studio에서 이어서 다듬으세요" : `녹화가 ${machineWord}에 저장되었습니다`;
}

export function resultParagraph({ cloudUpload, hasClips, machineWord }: SaveFacts): string {
  if (cloudUpload?.localOriginalsDeleted === true) return "Studio로 올렸습니다. 로컬 원본은 삭제되었습니다.";
  if (cloudUpload !== undefined) return `Studio로 올렸습니다. 로컬 원본은 이 ${machineWord}에 보관 중입니다.`;
  if (hasClips) return `영상 파일을 확인한 뒤 Studio로 업로드합니다. 원본은 이 ${machineWord}에 계속 보관됩니다.`;
  return `아직 업로드하지 않았습니다. 원본은 이 ${machineWord}에만 있습니다.`;
}

function hasTargetProject(connection: DesktopConnectionView | undefined): boolean {
  const id = connection?.targetProjectId;
  return id !== undefined && id !== null && id !== "";
}

export function studioHeading({ cloudUpload, hasClips, connection }: SaveFacts): string {
  if (cloudUpload !== undefined) return "클라우드 프로젝트가 준비되었습니다";
  if (hasClips) return "영상 클립을 Studio로 보내기";
  if (hasTargetProject(connection)) return "빈 프로젝트에 추가";
  return "Studio로 보내기";
}

export function studioParagraph({ cloudUpload, hasClips, connected }: SaveFacts): string {
  if (cloudUpload !== undefined) return `${cloudUpload.uploadedAssets}개 asset · ${cloudUpload.uploadedSteps}개 장면을 올렸습니다.`;
  if (hasClips) return "MP4 원본을 전송하고 서버에서 재생 가능한 영상 장면으로 변환합니다. 원본 파일은 업로드 후에도 보관됩니다.";
  if (connected) return "Studio에서 열어 둔 프로젝트로 올라갑니다. 프로젝트 ID는 그대로 유지됩니다.";
  return "저장을 누르면 브라우저에서 Larkpin 로그인을 먼저 진행하고, 로그인하면 이어서 업로드합니다. 로그인 정보는 이 컴퓨터의 잠긴 보관함에만 들어갑니다.";
}

export function saveNote({ cloudUpload, hasClips, machineWord }: SaveFacts): string {
  if (cloudUpload !== undefined) return "아래 주소로 언제든 다시 열 수 있습니다.";
  if (hasClips) return `영상 원본은 이 ${machineWord}에 계속 보관됩니다.`;
  return "업로드하지 않아도 원본은 30일 동안 보관됩니다.";
}

export type PrimaryIcon = "external-link" | "cloud-upload";

export interface SavePrimary {
  label: string;
  icon: PrimaryIcon;
  disabled: boolean;
  /** The partial flag of the upload, or "studio" for opening the uploaded project. */
  press: "studio" | "upload" | "upload-partial" | "none";
}

export function savePrimary(facts: SaveFacts & { cloudBusy: boolean; clipCount: number }): SavePrimary {
  const { cloudUpload, videoInspection, hasClips, cloudBusy, connected, connection, clipCount } = facts;
  if (cloudUpload !== undefined && cloudUpload.studioUrl !== null) return { label: "웹 Studio 열기", icon: "external-link", disabled: false, press: "studio" };
  if (hasClips) {
    if (cloudBusy) return { label: "영상 업로드·처리 중…", icon: "cloud-upload", disabled: true, press: "none" };
    const uploadable = videoInspection?.uploadableClips ?? 0;
    if (videoInspection !== undefined && uploadable < clipCount) {
      return { label: `정상 ${uploadable}개만 업로드`, icon: "cloud-upload", disabled: uploadable === 0, press: "upload-partial" };
    }
    return { label: "영상 클립 업로드", icon: "cloud-upload", disabled: videoInspection === undefined, press: "upload" };
  }
  if (cloudBusy) return { label: "업로드 중…", icon: connected ? "cloud-upload" : "external-link", disabled: true, press: "none" };
  if (connected && hasTargetProject(connection)) return { label: "빈 프로젝트에 추가", icon: "cloud-upload", disabled: false, press: "upload" };
  if (connected) return { label: "Studio로 업로드", icon: "cloud-upload", disabled: false, press: "upload" };
  return { label: "로그인하고 Studio에 저장", icon: "external-link", disabled: false, press: "upload" };
}
