#include <cstdio>

int main() {
  std::puts("pianzhou: built; there is no window yet.");
  return 0;
}
