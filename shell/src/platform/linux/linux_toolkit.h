// Builds the GTK application for `qv::run`: the single-instance check first (a second
// launch hands its arguments over and ends here), then the application itself.
#pragma once

#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/linux/linux_application.h"

namespace qv::platform::gtk {

class LinuxToolkit final : public Toolkit {
 public:
  LinuxToolkit(std::vector<std::string> argv, LinuxOptions options) : argv_(std::move(argv)), options_(std::move(options)) {}

  Result<std::unique_ptr<Application>, std::string> build(const AppContext& context, App& app,
                                                          AppCallbacks callbacks) override;

 private:
  std::vector<std::string> argv_;
  LinuxOptions options_;
};

// The options the program's command line asks for ("--automation").
LinuxOptions options_from_args(const std::vector<std::string>& argv);

}  // namespace qv::platform::gtk
