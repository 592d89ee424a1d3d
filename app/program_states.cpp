/*
 * Builds the managers the commands run on and keeps what they depend on. install_program_states
 * moves the caller's facilities into one ComposedStates, whose install registers each manager in
 * the application's states. The cloud client and the companion share one credential store. The
 * link handler and the companion exist only once install has succeeded, and the factory hands the
 * object out only then.
 */
#include "program_states.h"

#include "cloud/cloud_service.h"
#include "cloud/connection.h"
#include "cloud/video/video_command.h"
#include "commands/file_facility.h"
#include "commands/settings.h"
#include "commands/shortcuts.h"
#include "desktop_capture.h"
#include "device_capture.h"
#include "platform/linux/http/curl_http_client.h"

namespace larkpin::app {

namespace {

class ComposedStates final : public ProgramStates {
 public:
  explicit ComposedStates(StateFacilities facilities)
      : credentials_(std::move(facilities.credentials)), deep_link_seen_(std::move(facilities.deep_link_seen)) {}
  // The application's states may keep the companion longer than these
  // states keep its store.
  ~ComposedStates() override {
    // Runs before the members are destroyed, so the store is still there during the wait. The
    // pointer is null when install ended before the companion was made.
    if (companion_) companion_->wait_for_stored_pairing();
  }

  std::expected<void, std::string> install(commands::App& app) {
    auto& states = app.states();
    capture_ = install_desktop_capture(app, "");
    states.manage<commands::DeviceCaptureManager>(make_device_capture(app));

    cloud::CloudEnvironment environment = cloud::cloud_environment();
    http_clients_ = std::make_unique<http::CurlHttpClientFactory>(http::CurlClientOptions{environment.extra_ca_bundle});
    // Takes bare pointers to the HTTP factory and the credential store, both owned here, so this
    // object must live as long as the cloud client is used.
    cloud_ = std::make_shared<cloud::CloudConnectionManager>(
        cloud::CloudServices{environment.base_url, http_clients_.get(), credentials_.get(), &commands::file_system(app)},
        app.runtime(), std::make_shared<cloud::video::VideoUploadService>());
    states.manage<commands::DesktopCloudManager>(cloud_);

    // The only managed state that reads the credential store as it is made.
    auto companion = companion::CompanionManager::create(*credentials_);
    if (!companion) return std::unexpected(companion.error());
    companion_ = *companion;
    states.manage<commands::CompanionManager>(companion_);

    states.manage<commands::SettingsManager>(std::make_shared<commands::SettingsManager>());
    states.manage<commands::ShortcutRegistry>(std::make_shared<commands::ShortcutRegistry>());
    return {};
  }

  DeepLinkHandler deep_link_handler() const override {
    // Captures copies, the cloud client by shared pointer, so the handler does not depend on this
    // object's address. Taken before install it would hold a null client.
    return [seen = deep_link_seen_, cloud = cloud_](commands::App& app, commands::DesktopCloudManager&,
                                                    const std::string& url) {
      if (seen) seen(url);
      cloud->handle_deep_link(app, url);
    };
  }

  const std::shared_ptr<companion::CompanionManager>& companion() const override { return companion_; }

 private:
  // One store: the cloud's account token and the companion's pairing.
  std::unique_ptr<platform::CredentialStore> credentials_;
  std::function<void(std::string_view)> deep_link_seen_;
  std::unique_ptr<DesktopCapture> capture_;
  std::unique_ptr<platform::HttpClientFactory> http_clients_;
  std::shared_ptr<cloud::CloudConnectionManager> cloud_;
  std::shared_ptr<companion::CompanionManager> companion_;
};

}  // namespace

std::expected<std::unique_ptr<ProgramStates>, std::string> install_program_states(commands::App& app,
                                                                                  StateFacilities facilities) {
  auto states = std::make_unique<ComposedStates>(std::move(facilities));
  // An error destroys the object made here, and with it what the managers already registered refer
  // to, so the caller must end start-up rather than go on with them.
  if (auto installed = states->install(app); !installed) return std::unexpected(installed.error());
  return states;
}

}  // namespace larkpin::app
