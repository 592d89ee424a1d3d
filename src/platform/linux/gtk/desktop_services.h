#pragma once
// The system services the commands use: the folder picker (a native file
// chooser, through the desktop portal where there is one), opening a link in
// the default program, and showing a file in the file manager. None of them
// goes through a shell.

#include <functional>

#include "platform/desktop_shell.h"
#include "platform/dialogs.h"

namespace larkpin::gtk {

class GtkShell;

class GtkFolderDialogs final : public platform::DialogFacility {
 public:
  // The main window, when it exists, becomes the picker's parent.
  explicit GtkFolderDialogs(std::function<void*()> parent_window) : parent_window_(std::move(parent_window)) {}
  void pick_folder(const platform::FolderDialogOptions& options,
                   std::function<void(std::optional<platform::PickedItem>)> callback) override;

 private:
  std::function<void*()> parent_window_;
};

class GioOpener final : public platform::OpenerFacility {
 public:
  platform::ShellResult open_url(std::string_view url) override;
  // Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems);
  // when no file manager answers, opens the containing folder instead.
  platform::ShellResult reveal_file(const std::filesystem::path& path) override;
};

}  // namespace larkpin::gtk
