// The composition root: the desktop shell's facilities, the managed states
// on them (program_states.h), the shell's handlers, the compiled-in context
// built on its own large stack, the main window, the setup hook
// (program_setup.h), then the event loop.

#include "run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "lifecycle.h"
#include "manifest/app_context.h"
#include "platform/app_paths.h"
#include "platform/linux/gtk/desktop_services.h"
#include "platform/linux/gtk/gtk_shell.h"
#include "platform/linux/gtk/indicator_tray.h"
#include "platform/linux/gtk/main_loop.h"
#include "platform/linux/gtk/single_instance.h"
#include "platform/linux/gtk/url_scheme_registration.h"
#include "platform/linux/gtk/x11_shortcuts.h"
#include "platform/linux/files/posix_file_system.h"
#include "platform/linux/secrets/secret_credential_store.h"
#include "commands/app.h"
#include "commands/dispatcher.h"
#include "commands/menu_bar.h"
#include "commands/shortcuts.h"
#include "program_probe.h"
#include "program_setup.h"
#include "program_states.h"

namespace larkpin::app {

namespace {

constexpr int kFatalExitCode = 101;

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

[[noreturn]] void fatal(std::string_view message) {
  write_stderr(std::string(message) + "\n");
  std::_Exit(kFatalExitCode);
}

// The schemes the context's deep-link settings list ({"desktop": {"schemes": [...]}}).
std::vector<std::string> configured_schemes(const manifest::AppContext& context) {
  std::vector<std::string> schemes;
  for (const manifest::PluginSetting& plugin : context.config.plugins) {
    if (plugin.name != "deep-link") continue;
    const json::Value* desktop = plugin.settings.find("desktop");
    const json::Value* list = desktop ? desktop->find("schemes") : nullptr;
    if (!list || !list->is_array()) continue;
    for (const json::Value& v : list->as_array()) {
      if (v.is_string()) schemes.push_back(v.as_string());
    }
  }
  return schemes;
}

// On Linux a link opened while the program runs starts the executable again,
// so it arrives through the single-instance forwarding; the facility has no
// separate event for it and raises none, so each link is delivered once.
class LinuxDeepLinks final : public DeepLinkFacility {
 public:
  LinuxDeepLinks(std::vector<std::string> schemes, std::vector<std::string> args)
      : schemes_(std::move(schemes)), args_(std::move(args)) {}
  void register_schemes(std::function<void(std::expected<void, std::string>)> done) override {
    gtk::register_url_schemes(gtk::current_executable(), schemes_, std::move(done));
  }
  std::optional<std::vector<std::string>> startup_urls() override { return deep_link_arguments(args_); }
  void subscribe_opened_urls(std::function<void(std::string_view)> listener) override { listener_ = std::move(listener); }

 private:
  std::vector<std::string> schemes_;
  std::vector<std::string> args_;
  std::function<void(std::string_view)> listener_;
};

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::error_code ec;
  std::string working_directory = std::filesystem::current_path(ec).string();
  std::signal(SIGPIPE, SIG_IGN);

  // A later start hands its arguments to the running process and ends there:
  // it never builds a second application.
  auto runtime_dir = gtk::user_runtime_dir();
  if (!runtime_dir) fatal("failed to build Larkpin Desktop: " + runtime_dir.error());
  auto claim = gtk::claim_single_instance(*runtime_dir, {args, working_directory});
  if (!claim) fatal("failed to build Larkpin Desktop: " + claim.error());
  if (claim->role == gtk::InstanceRole::Forwarded) return 0;

  if (auto toolkit = gtk::init_toolkit(); !toolkit) fatal("failed to build Larkpin Desktop: " + toolkit.error());
  std::unique_ptr<ProgramProbe> probe = make_program_probe();

  // The facilities, whose handlers reach the application handle made below.
  commands::App* app_handle = nullptr;
  gtk::GtkShell desktop;
  gtk::IndicatorTrayFacility tray([&app_handle](std::string_view id) {
    if (app_handle) commands::handle_menu_event(*app_handle, id);
  });
  gtk::X11ShortcutFacility shortcuts(
      [&app_handle](const platform::Accelerator& accelerator, platform::KeyState state) {
        if (app_handle) commands::on_global_shortcut(*app_handle, accelerator, state);
      });
  gtk::GtkFolderDialogs dialogs([] { return static_cast<void*>(nullptr); });
  gtk::GioOpener opener;
  platform::XdgAppPaths paths;
  platform::PosixFileSystem files;
  commands::ShellFacilities facilities{&desktop, &desktop, &desktop, &opener, &dialogs, &tray, &shortcuts, &paths, &files};
  commands::AsyncRuntime runtime;
  commands::App app(facilities, runtime);
  app_handle = &app;

  // The managed states, in their fixed order; the account token and the
  // companion's pairing in the system's secret service.
  StateFacilities state_facilities{std::make_unique<secrets::SecretServiceCredentialStore>(), {}};
  if (probe) state_facilities.deep_link_seen = [probe = probe.get()](std::string_view url) { probe->deep_link(url); };
  auto states = install_program_states(app, std::move(state_facilities));
  if (!states) fatal("failed to build Larkpin Desktop: " + states.error());

  // Kept until the process ends, with the companion listener it starts,
  // whose thread is never joined.
  ProgramSetup setup(**states, SetupChoices{.write_stderr = write_stderr});

  // The handlers of the shell.
  claim->listener->start([&app, hooks = setup.hooks()](gtk::ForwardedStart start) {
    on_second_instance(app, start.args, start.working_directory, hooks);
  });
  desktop.set_window_event_handler([&app](std::string_view label, gtk::WindowEvent event) {
    return event == gtk::WindowEvent::CloseRequested && on_close_requested(app, label);
  });
  desktop.set_exit_request_handler([&app](int) { return on_exit_requested(app); });
  desktop.set_command_sink([&app](page_bridge::Invocation invocation) { commands::invoke_command(app, std::move(invocation)); });
  if (probe) desktop.set_observer(probe.get());

  auto context = manifest::build_app_context_on_large_stack(manifest::embedded_asset_table());
  if (!context) {
    if (context.error().starts_with("unable to create thread")) fatal(context.error());
    fatal("the generated application context failed fatally during its creation: " + context.error());
  }
  auto data_dir = paths.app_data_dir();
  desktop.build(*context, data_dir ? *data_dir : std::filesystem::path());
  LinuxDeepLinks links(configured_schemes(*context), args);
  if (probe) probe->attach(app, desktop);

  for (const manifest::WindowSettings& window : context->config.windows) {
    if (!window.create_at_start) continue;
    if (auto created = desktop.create_configured_window(window); !created) {
      fatal("failed to build Larkpin Desktop: " + created.error());
    }
  }
  if (auto ran = setup.run(app, links); !ran) fatal(ran.error());

  int code = desktop.run();
  desktop.close_all_windows();
  std::fflush(stdout);
  std::fflush(stderr);
  // Workers of the runtime may be waiting for the main loop that just ended;
  // joining them would never return, and nothing is left to write.
  std::_Exit(code);
}

}  // namespace larkpin::app
