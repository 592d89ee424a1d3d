// A loadable library that is no media module: it lacks the entry point.

extern "C" __attribute__((visibility("default"))) int larkpin_some_other_library() { return 1; }
