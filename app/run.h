#pragma once
// The process's entry: builds the application on the desktop shell and runs
// its event loop; answers the exit code.

namespace larkpin::app {

int run(int argc, char** argv);

}  // namespace larkpin::app
