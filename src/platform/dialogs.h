#pragma once
// Native dialogs of the desktop shell: the folder picker.

#include <functional>
#include <optional>
#include <string>

namespace larkpin::platform {

struct FolderDialogOptions {
  std::optional<std::string> title;  // none: the shell's default
};

// What a picker reports: a local file-system path, or an address that names
// no local file (the command layer treats the latter as nothing).
struct PickedItem {
  bool is_local_path = true;
  std::string text;
};

class DialogFacility {
 public:
  virtual ~DialogFacility() = default;
  // Shows a folder picker on the shell's main thread; the callback is called
  // once when the user closes it, with the folder or none.
  virtual void pick_folder(const FolderDialogOptions& options,
                           std::function<void(std::optional<PickedItem>)> callback) = 0;
};

}  // namespace larkpin::platform
