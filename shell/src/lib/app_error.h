// AppError: the one error record of the shell, and its three encodings.
#pragma once

#include <string>
#include <string_view>

#include "lib/json.h"

namespace qv {

struct AppError {
  std::string stage;
  std::string code;
  std::string message;
  bool retryable = false;

  bool operator==(const AppError&) const = default;
};

// One constructor per stage and code. The `_text` forms copy a borrowed text.
AppError app_error_file_write_failed(std::string message);
AppError app_error_base_verify_failed(std::string message);
// The build has no base key that can verify anything: nothing was or will be downloaded.
AppError app_error_base_key_missing(std::string message);
AppError app_error_base_extract_failed(std::string message);
AppError app_error_base_download_failed(std::string message);
AppError app_error_base_tls_failed(std::string message);
AppError app_error_base_disk_insufficient(std::string message);
AppError app_error_sidecar_spawn_failed(std::string message);
AppError app_error_sidecar_spawn_failed_text(std::string_view message);
AppError app_error_sidecar_health_failed(std::string message);
AppError app_error_sidecar_health_failed_text(std::string_view message);
AppError app_error_auth_failed(std::string message);
AppError app_error_auth_failed_text(std::string_view message);
AppError app_error_network_failed(std::string message);

// The record as a JSON value (members end up in key order: code, message, retryable, stage).
Json serialize_app_error(const AppError& error);
// Compact JSON text in declaration order: stage, code, message, retryable.
std::string app_error_event_payload(const AppError& error);
// `AppError { stage: "…", code: "…", message: "…", retryable: false }`
std::string app_error_debug_fmt(const AppError& error);

}  // namespace qv
