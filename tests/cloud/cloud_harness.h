/*
 * Wires a complete client for one test. A test sets the service's answers, stores a credential and
 * then works through the manager or its state; requests reach the service over HTTP, and events
 * end up in the shell. The members depend on one another in the order they are declared, and the
 * runtime is shut down before any of them is destroyed.
 */
#pragma once
// The cloud client over the fake desktop shell, an in-memory credential
// store, the real file system (with faults a test may arm) and the libcurl
// client talking to the fake
// cloud service over TLS on 127.0.0.1.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "cloud/connection.h"
#include "cloud/stored_credential.h"
#include "fakes/fake_cloud_service.h"
#include "fakes/fake_desktop_shell.h"
#include "fakes/fake_file_system.h"
#include "fakes/memory_credential_store.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/http/curl_http_client.h"

namespace larkpin::cloud::testing {

// The process id and a random number keep parallel runs apart. The caller removes the folder.
inline std::filesystem::path make_temp_dir(const std::string& tag) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("larkpin-cloud-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

// A file that cannot be opened reads as empty, so check existence separately where that matters.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates missing parent folders and replaces an existing file. It bypasses client_files, so armed
// faults do not disturb a test's own setup.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct CloudHarness {
  fakes::FakeCloudService service;
  fakes::FakeDesktopShell shell;
  fakes::MemoryCredentialStore credentials;
  platform::PosixFileSystem files;
  // What the client writes through: the real files, failing the calls a test arms.
  fakes::FakeFileSystem client_files{files};
  // Reads the CA bundle from the service, which must therefore be declared above.
  http::CurlHttpClientFactory http{http::CurlClientOptions{service.ca_bundle()}};
  commands::AsyncRuntime runtime{2, 2};
  std::unique_ptr<commands::App> app;
  std::shared_ptr<CloudConnectionManager> manager;

  CloudHarness() {
    // One fake shell plays all the roles, so a test looks in one place for what the program did.
    commands::ShellFacilities f;
    f.windows = &shell;
    f.events = &shell;
    f.exit = &shell;
    f.opener = &shell;
    f.dialogs = &shell;
    f.tray = &shell;
    f.shortcuts = &shell;
    app = std::make_unique<commands::App>(f, runtime);
    manager = std::make_shared<CloudConnectionManager>(
        CloudServices{service.base_url(), &http, &credentials, &client_files}, runtime);
    // The app's state and the harness share this one manager.
    app->states().manage<commands::DesktopCloudManager>(manager);
  }
  // Runs while the manager, the app and the fakes still exist, since members are destroyed only
  // after this body.
  ~CloudHarness() { runtime.shutdown(); }

  // Puts the credential straight into the store, without pairing, under this service's own
  // address.
  void store_credential(const std::string& token = "tok_secret", const std::string& prefix = "tok_") {
    credentials.put(kCredentialService, kCloudTokenAccount,
                    credential_json(StoredCredential{service.base_url(), token, prefix}));
  }
  bool wait_for_events(std::size_t count) { return shell.wait_for_events(count, std::chrono::seconds(30)); }
};

}  // namespace larkpin::cloud::testing
