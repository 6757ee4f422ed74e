/*
 * Keeps each thread's full name and gives the system a shortened copy.
 */
#include "thread_name.hpp"

#include <pthread.h>

#include <string>

namespace quorvet {
namespace {

thread_local std::string t_thread_name;

}  // namespace

void set_thread_name(std::string_view name) {
  t_thread_name.assign(name);
  // Linux rejects longer names instead of cutting them.
  std::string system_name(name.substr(0, 15));
  pthread_setname_np(pthread_self(), system_name.c_str());
}

// The view of a stored name lasts until the thread renames itself or ends.
std::string_view thread_name() noexcept {
  return t_thread_name.empty() ? std::string_view("<unnamed>") : t_thread_name;
}

}  // namespace quorvet
