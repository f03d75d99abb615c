#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "commands/commands.h"
#include "lib/os_error.h"
#include "lib/unique_fd.h"

namespace qv {
namespace commands {
namespace {

// Creates or truncates `path` and writes `contents` exactly; creates no folder.
Result<void> write_text_to_path(const std::string& path, const std::string& contents) {
  // The system takes the path up to its first NUL byte: a path holding one would name
  // another file than the one the page asked for.
  if (path.find('\0') != std::string::npos) {
    return fail(app_error_file_write_failed("file name contained an unexpected NUL byte"));
  }
  auto failed = [] { return fail(app_error_file_write_failed(os_error_text(errno))); };
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return failed();
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd.get(), contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed();
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd.release()) != 0) return failed();
  return {};
}

}  // namespace

CommandOutcome write_text_file(App&, const CommandArgs& args) {
  auto path = args.string("path");
  if (!path) return fail(std::move(path).error());
  auto contents = args.string("contents");
  if (!contents) return fail(std::move(contents).error());
  auto written = write_text_to_path(*path, *contents);
  if (!written) return fail(reject_with(written.error()));
  return Reply(Json(nullptr));
}

}  // namespace commands
}  // namespace qv
