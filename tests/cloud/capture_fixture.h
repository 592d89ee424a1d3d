/*
 * Builds a capture on disk and in memory from two counts: make_capture fills the manifest, writes
 * each asset's bytes and puts the manifest file down last. The upload plan is derived from the
 * manifest in memory at the time commands() is called. A test that changes the manifest therefore
 * gets a matching plan at once, but the file on disk follows only after another write_manifest().
 */
#pragma once
// A finished still capture folder as the smart capture writes it (its
// manifest written by the capture records' own writer, one PNG-named file
// per asset), and the upload plan the web interface builds from it.

#include <filesystem>
#include <string>

#include "platform/file_io/sha256.h"
#include "capture_records/manifest.h"
#include "cloud/still_validation.h"
#include "cloud_harness.h"
#include "json/value.h"
#include "json/writer.h"

namespace larkpin::cloud::testing {

struct CaptureFixture {
  std::filesystem::path folder;
  capture_records::NativeCaptureManifestV1 manifest;

  void write_manifest() const { write_file(folder / "manifest-v1.json", capture_records::manifest_file_text(manifest)); }

  // The plan the web interface sends for this manifest.
  json::Value commands() const {
    // The nested keys stand out of order, b before a; the project goes through to_sorted before it
    // joins the plan.
    json::Object project{{"id", json::Value(manifest.project_id)}, {"title", json::Value(manifest.title)},
                         {"zeta", json::Value(json::Object{{"b", 1}, {"a", 2}})}};
    json::Array assets;
    for (const capture_records::NativeAsset& a : manifest.assets) {
      // The CSS size is half the pixel size, to agree with the fixed ratio of 2.0: 1280x720
      // becomes 640x360. The division is on integers, so an odd width would lose its half.
      json::Object asset{{"assetId", json::Value(a.id)},
                         {"filePath", json::Value(a.file_path)},
                         {"fileName", json::Value(a.file_name)},
                         {"mimeType", json::Value(a.mime_type)},
                         {"width", json::Value(a.width)},
                         {"height", json::Value(a.height)},
                         {"cssWidth", json::Value(a.width / 2)},
                         {"cssHeight", json::Value(a.height / 2)},
                         {"devicePixelRatio", json::Value::f64(2.0)},
                         {"sha256", json::Value(a.sha256)},
                         {"capturedAt", json::Value(a.captured_at)},
                         {"producer", json::Value("windows-gdi")},
                         {"capture", json::Value(json::Object{{"z", 1}, {"a", json::Value("x")}})}};
      assets.push_back(json::to_sorted(json::Value(std::move(asset))));
    }
    json::Array steps;
    for (const capture_records::NativeStep& s : manifest.steps) {
      // Only the id and the title vary from step to step; expectedRevision is the same for each,
      // whatever the service answers.
      steps.push_back(json::to_sorted(json::Value(json::Object{{"clientStepId", json::Value(s.id)},
                                                               {"title", json::Value("Click " + s.id)},
                                                               {"expectedRevision", json::Value(999)}})));
    }
    json::Object plan{{"projectId", json::Value(manifest.project_id)},
                      {"project", json::to_sorted(json::Value(std::move(project)))},
                      {"assets", json::Value(std::move(assets))},
                      {"steps", json::Value(std::move(steps))}};
    return json::to_sorted(json::Value(std::move(plan)));
  }
};

// With an asset_count of 0 the steps name no assets, and with a step_count of 0 the step list
// stays empty.
inline CaptureFixture make_capture(const std::filesystem::path& folder, std::size_t asset_count, std::size_t step_count) {
  CaptureFixture f;
  f.folder = folder;
  f.manifest.session_id = "6f1c2d3e-4a5b-4c6d-8e7f-001122334455";
  f.manifest.project_id = "project-" + f.manifest.session_id;
  f.manifest.title = "녹화";
  f.manifest.created_at = "2026-01-02T03:04:05.000Z";
  f.manifest.canvas = {1280, 720, 30};
  for (std::size_t k = 0; k < asset_count; ++k) {
    capture_records::NativeAsset a;
    a.id = capture_records::asset_id(k);
    // Sequences count from 1 although the index given to asset_id counts from 0.
    a.sequence = k + 1;
    a.file_path = "assets/" + a.id + ".png";
    a.file_name = a.id + ".png";
    a.mime_type = "image/png";
    a.width = 1280;
    a.height = 720;
    // The index in the text makes each asset's bytes, and so its hash, different. This is no
    // decodable picture.
    std::string bytes = "\x89PNG fixture " + std::to_string(k);
    // Hashed from the same string that is written below, so manifest and file agree; a test that
    // rewrites the file breaks that match.
    a.sha256 = platform::sha256_hex(bytes);
    a.captured_at = "2026-01-02T03:04:05.000Z";
    write_file(folder / a.file_path, bytes);
    f.manifest.assets.push_back(a);
  }
  for (std::size_t k = 0; k < step_count; ++k) {
    capture_records::NativeStep s;
    std::string number = std::to_string(k);
    // Pads to four digits: 7 gives step-0007 and 12345 stays as it is. The size test keeps the
    // unsigned subtraction from wrapping for longer numbers.
    s.id = "step-" + std::string(number.size() < 4 ? 4 - number.size() : 0, '0') + number;
    s.index = static_cast<std::uint32_t>(k);
    // Also guards the remainder below against a division by zero.
    if (!f.manifest.assets.empty()) {
      // Steps go round the assets: with two assets, steps 0, 1 and 2 name assets 0, 1 and 0.
      // Before and after are the same asset.
      s.before_asset_id = f.manifest.assets[k % asset_count].id;
      s.after_asset_id = f.manifest.assets[k % asset_count].id;
    }
    f.manifest.steps.push_back(s);
  }
  f.write_manifest();
  return f;
}

}  // namespace larkpin::cloud::testing
