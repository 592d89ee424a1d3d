#include <cstdio>

int main() {
  std::puts("Larkpin Desktop: the capture core is built; the desktop window is not part of this build yet.");
  return 0;
}
