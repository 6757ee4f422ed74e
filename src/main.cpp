// Start-up: for now only the banner; the server follows.
#include <cstdio>

#include "log/log.hpp"

int main() {
  quorvet::log::init();
  std::fputs("Quorvet running at http://127.0.0.1:3030\n", stdout);
  return 0;
}
