// The program: the shell's start-up over the GTK + WebKitGTK platform.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/linux/credential_store_secret.h"
#include "platform/linux/linux_toolkit.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);

  qv::platform::gtk::LinuxToolkit toolkit(args, qv::platform::gtk::options_from_args(args));
  const int exit_code = qv::run(toolkit, qv::platform::make_system_credential_store());
  // Tasks may still be blocked on the network or on the sidecar's readiness; the process
  // ends now without waiting for them (the exit work has already run).
  std::fflush(nullptr);
  std::_Exit(exit_code);
}
