import { describe, expect, it } from "vitest";
import { uploadResult } from "../test-support/records";
import type { CloudUploadResult, DesktopConnectionView } from "../records/records";
import { type SaveFacts, savePrimary, studioHeading } from "./saveTexts";

const connected = { status: "connected", targetProjectId: null } as unknown as DesktopConnectionView;
const withTarget = { status: "connected", targetProjectId: "proj-1" } as unknown as DesktopConnectionView;
const waitingWithTarget = { status: "disconnected", targetProjectId: "proj-1" } as unknown as DesktopConnectionView;
const result = uploadResult() as unknown as CloudUploadResult;
const noLink = uploadResult({ studioUrl: null }) as unknown as CloudUploadResult;

function facts(patch: Partial<SaveFacts & { cloudBusy: boolean; clipCount: number }>) {
  const hasClips = (patch.clipCount ?? 0) > 0;
  const connection = patch.connection;
  return { machineWord: "PC", cloudBusy: false, clipCount: 0, hasClips, connected: connection?.status === "connected", ...patch };
}

// The primary button of the save screen, case by case in the order they are tried.
describe("savePrimary", () => {
  it.each([
    ["a result with a link", facts({ cloudUpload: result, clipCount: 2 }), "웹 Studio 열기", "external-link", false, "studio"],
    ["clips while uploading", facts({ clipCount: 2, cloudBusy: true, videoInspection: { totalClips: 2, uploadableClips: 1, warnings: [] } }), "영상 업로드·처리 중…", "cloud-upload", true, "none"],
    ["clips with some uploadable", facts({ clipCount: 3, videoInspection: { totalClips: 3, uploadableClips: 2, warnings: [] } }), "정상 2개만 업로드", "cloud-upload", false, "upload-partial"],
    ["clips with none uploadable", facts({ clipCount: 1, videoInspection: { totalClips: 1, uploadableClips: 0, warnings: [] } }), "정상 0개만 업로드", "cloud-upload", true, "upload-partial"],
    ["clips all uploadable", facts({ clipCount: 2, videoInspection: { totalClips: 2, uploadableClips: 2, warnings: [] } }), "영상 클립 업로드", "cloud-upload", false, "upload"],
    ["clips not yet checked", facts({ clipCount: 2 }), "영상 클립 업로드", "cloud-upload", true, "upload"],
    ["a result without a link falls back to the still labels", facts({ cloudUpload: noLink, connection: connected }), "Studio로 업로드", "cloud-upload", false, "upload"],
    ["a still capture uploading, connected", facts({ cloudBusy: true, connection: connected }), "업로드 중…", "cloud-upload", true, "none"],
    ["a still capture uploading, not connected", facts({ cloudBusy: true }), "업로드 중…", "external-link", true, "none"],
    ["a still capture into the empty project", facts({ connection: withTarget }), "빈 프로젝트에 추가", "cloud-upload", false, "upload"],
    ["a still capture, connected", facts({ connection: connected }), "Studio로 업로드", "cloud-upload", false, "upload"],
    ["a still capture with a target but no account", facts({ connection: waitingWithTarget }), "로그인하고 Studio에 저장", "external-link", false, "upload"],
  ])("%s", (_name, given, label, icon, disabled, press) => {
    expect(savePrimary(given)).toEqual({ label, icon, disabled, press });
  });

  it("names the empty project in the Studio heading whatever the connection's state", () => {
    expect(studioHeading(facts({ connection: waitingWithTarget }))).toBe("빈 프로젝트에 추가");
    expect(studioHeading(facts({ connection: waitingWithTarget, clipCount: 1 }))).toBe("영상 클립을 Studio로 보내기");
  });
});
