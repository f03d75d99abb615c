// The text of an operating-system error: the system's message, then " (os error N)".
#pragma once

#include <string>

namespace qv {

std::string os_error_text(int error_number);

}  // namespace qv
