// Entry point: chooses the host from the long options and runs the player.
#include <cstdio>

int main() {
  std::puts("Quavertone");
  return 0;
}
