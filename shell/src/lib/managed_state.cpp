/*
 * Names types readably for registry messages and ends the process on fatal errors.
 */
#include "lib/managed_state.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

namespace qv {

std::string demangled_type_name(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, hence free as deleter.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

void fatal_exit(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  // _Exit runs no destructors or atexit handlers and may leave stdio unflushed.
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace qv
