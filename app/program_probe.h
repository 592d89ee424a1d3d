#pragma once
// Where the program's own end-to-end tests watch and drive it. The shipped
// program links the probe that is never there (no_program_probe.cpp); only
// the test variant, larkpin-desktop-probe, links the one that listens to a
// test (test_probe.cpp), so the shipped binary holds no way in for another
// local process.

#include <memory>
#include <string_view>

#include "commands/app.h"
#include "platform/linux/gtk/gtk_shell.h"

namespace larkpin::app {

class ProgramProbe : public gtk::ShellObserver {
 public:
  virtual void attach(commands::App& app, gtk::GtkShell& shell) = 0;
  // A link handed to the cloud client.
  virtual void deep_link(std::string_view url) = 0;
};

// The probe this build of the program carries, or none.
std::unique_ptr<ProgramProbe> make_program_probe();

}  // namespace larkpin::app
