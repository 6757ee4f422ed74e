#pragma once
// Leak checks for the AddressSanitizer build. The server runs until it is killed, and
// LeakSanitizer looks only at a normal exit, so in that build SIGTERM runs a leak check and then
// ends the process: status 0, or kLeakExitStatus when leaks were found (the report goes to
// standard error). The black-box tests stop the server this way. In every other build this does
// nothing and SIGTERM keeps its default action.

namespace quorvet {

inline constexpr int kLeakExitStatus = 23;

// Call first in main, before any other thread starts: SIGTERM is blocked in every thread, and one
// thread waits for it.
void install_leak_check_on_term();

}  // namespace quorvet
