import { ExternalLink } from "lucide-react";
import type { CloudUploadResult } from "../records/records";

interface Props {
  cloudUpload?: CloudUploadResult | undefined;
  openStudio: () => void;
}

export function CloudUploadCard({ cloudUpload, openStudio }: Props) {
  if (cloudUpload === undefined) return null;
  const deleted = cloudUpload.localOriginalsDeleted ? " · 로컬 원본 삭제 완료" : "";
  return (
    <div className="banner is-neutral" role="status" data-card="cloud-upload">
      <span className="dot is-ready" />
      <div className="banner-stack">
        <strong>클라우드 프로젝트가 준비되었습니다</strong>
        <span className="banner-meta">{`${cloudUpload.uploadedAssets} asset · ${cloudUpload.uploadedSteps} 장면${deleted}`}</span>
      </div>
      <span className="banner-spacer" />
      {cloudUpload.studioUrl !== null && (
        <button type="button" className="btn is-sm is-primary" onClick={openStudio}>
          <ExternalLink size={13} /> Studio 열기
        </button>
      )}
    </div>
  );
}
