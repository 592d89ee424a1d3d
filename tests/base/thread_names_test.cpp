// Every thread name of the table is taken by the system and shown as written.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "base/thread_names.h"

namespace larkpin {
namespace {

std::string comm_of_current_thread() {
  // The path uses the calling thread's own id, so this must run on the thread being checked.
  // getline drops the newline that ends the file.
  std::ifstream in("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(ThreadNames, EveryNameIsTakenAndShownWhole) {
  for (std::string_view name : thread_names::kAll) {
    std::string shown;
    bool taken = false;
    // The renaming happens on a short-lived thread, so the test runner keeps its own name. The
    // join makes both results ready to read.
    std::thread([&] {
      taken = name_current_thread(std::string(name).c_str());
      shown = comm_of_current_thread();
    }).join();
    EXPECT_TRUE(taken) << name;
    EXPECT_EQ(shown, name);
  }
}

TEST(ThreadNames, ANameTooLongIsRefusedAndTheThreadKeepsItsName) {
  std::string before, after;
  bool taken = true;
  std::thread([&] {
    before = comm_of_current_thread();
    // Linux holds at most 15 bytes of thread name plus a NUL, and this one has 25.
    taken = name_current_thread("larkpin-smart-step-worker");
    after = comm_of_current_thread();
  }).join();
  EXPECT_FALSE(taken);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace larkpin
