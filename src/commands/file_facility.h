#pragma once
// The file system the command layer reads and writes through.

#include "platform/file_system.h"

namespace larkpin::commands {

class App;

// The shell's file facility, or one that refuses every call with
// "no file system facility" when the application was built without one.
platform::FileSystem& file_system(App& app);

}  // namespace larkpin::commands
