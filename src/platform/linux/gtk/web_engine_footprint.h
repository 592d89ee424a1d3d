#pragma once
// What keeps the web engine's processes small at rest: the settings of every
// view, and the few switches the engine reads only from its environment.

#include <webkit2/webkit2.h>

namespace larkpin::gtk {

// Before the toolkit and the engine start, while the process has one thread:
// the web and network processes inherit the environment from here.
void prepare_web_engine_environment();

void apply_small_footprint_settings(WebKitSettings* settings);

}  // namespace larkpin::gtk
