#pragma once
// A sandbox of the kind older container runtimes and some application
// sandboxes put a program in: a seccomp filter that answers openat2, a call
// it does not know, with EPERM. A filter stays for the life of the process
// and passes to every thread and child it makes afterwards, so the tests
// that need one run in a test program of their own, whose main installs it
// before any test starts (openat2_refused_main.cpp).

#include <expected>
#include <string>

namespace larkpin::test_support {

// Installs the filter on every thread of this process, or says why it could not.
std::expected<void, std::string> refuse_openat2_with_eperm();

// Whether openat2 now answers EPERM, as under the filter.
bool openat2_answers_eperm();

}  // namespace larkpin::test_support
