/*
 * Supplies no probe, so callers must check the pointer for null.
 */
#include "program_probe.h"

namespace larkpin::app {

std::unique_ptr<ProgramProbe> make_program_probe() { return nullptr; }

}  // namespace larkpin::app
