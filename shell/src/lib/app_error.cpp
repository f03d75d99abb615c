/*
 * Builds error records and encodes them as a JSON value, as ordered JSON text or as a debug
 * string. Each constructor fixes stage, code and retry flag, and the caller supplies just the
 * message. The two text encodings are assembled by hand from escaped fields, so their member order
 * stays fixed.
 */
#include "lib/app_error.h"

#include <cstdio>

#include "lib/utf8.h"

namespace qv {
namespace {

// The message comes last here but third in AppError, so the initializer below must follow the
// struct's declaration order.
AppError make(const char* stage, const char* code, bool retryable, std::string message) {
  return AppError{stage, code, std::move(message), retryable};
}

// Writes `text` as a JSON string body: quotation mark, reverse solidus and control
// characters escaped, invalid UTF-8 replaced by U+FFFD, every other byte unchanged.
void append_json_escaped(std::string& out, std::string_view raw) {
  // Decoding comes before escaping, so the loop sees valid UTF-8 and its bytes from 0x80 up can be
  // copied singly.
  const std::string text = decode_utf8_lossy(raw);
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

// Debug strings escape like a Rust debug string: \" \\ \n \r \t \0 and \u{..} for
// other control characters; everything else (Korean included) stays as it is.
void append_debug_escaped(std::string& out, std::string_view text) {
  // The quotes are added here, unlike in append_json_escaped, where the caller writes them.
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

AppError app_error_file_write_failed(std::string m) { return make("export", "FILE_WRITE_FAILED", false, std::move(m)); }
// Within base_provision, a failed verification or a missing key is final, while the four failures
// below it are marked retryable.
AppError app_error_base_verify_failed(std::string m) { return make("base_provision", "BASE_VERIFY_FAILED", false, std::move(m)); }
AppError app_error_base_key_missing(std::string m) { return make("base_provision", "BASE_KEY_MISSING", false, std::move(m)); }
AppError app_error_base_extract_failed(std::string m) { return make("base_provision", "BASE_EXTRACT_FAILED", true, std::move(m)); }
AppError app_error_base_download_failed(std::string m) { return make("base_provision", "BASE_DOWNLOAD_FAILED", true, std::move(m)); }
AppError app_error_base_tls_failed(std::string m) { return make("base_provision", "BASE_TLS_FAILED", true, std::move(m)); }
AppError app_error_base_disk_insufficient(std::string m) { return make("base_provision", "BASE_DISK_INSUFFICIENT", true, std::move(m)); }
AppError app_error_sidecar_spawn_failed(std::string m) { return make("sidecar_spawn", "SIDECAR_SPAWN_FAILED", true, std::move(m)); }
AppError app_error_sidecar_spawn_failed_text(std::string_view m) { return app_error_sidecar_spawn_failed(std::string(m)); }
AppError app_error_sidecar_health_failed(std::string m) { return make("sidecar_health", "SIDECAR_HEALTH_FAILED", true, std::move(m)); }
AppError app_error_sidecar_health_failed_text(std::string_view m) { return app_error_sidecar_health_failed(std::string(m)); }
AppError app_error_auth_failed(std::string m) { return make("auth", "AUTH_FAILED", false, std::move(m)); }
AppError app_error_auth_failed_text(std::string_view m) { return app_error_auth_failed(std::string(m)); }
// Shares the stage "auth" with AUTH_FAILED, so a caller must look at the code or the retry flag to
// tell them apart.
AppError app_error_network_failed(std::string m) { return make("auth", "NETWORK_FAILED", true, std::move(m)); }

Json serialize_app_error(const AppError& e) {
  return Json{{"stage", e.stage}, {"code", e.code}, {"message", e.message}, {"retryable", e.retryable}};
}

// Written by hand because the Json value would sort its keys. A network failure with message "x"
// gives {"stage":"auth","code":"NETWORK_FAILED","message":"x","retryable":true}.
std::string app_error_event_payload(const AppError& e) {
  std::string out = "{\"stage\":\"";
  append_json_escaped(out, e.stage);
  out += "\",\"code\":\"";
  append_json_escaped(out, e.code);
  out += "\",\"message\":\"";
  append_json_escaped(out, e.message);
  out += "\",\"retryable\":";
  // A bare JSON boolean, so no quotes surround it.
  out += e.retryable ? "true" : "false";
  out += '}';
  return out;
}

// Field values carry the quotes that append_debug_escaped adds, so the literals here hold none;
// the retry flag is written bare.
std::string app_error_debug_fmt(const AppError& e) {
  std::string out = "AppError { stage: ";
  append_debug_escaped(out, e.stage);
  out += ", code: ";
  append_debug_escaped(out, e.code);
  out += ", message: ";
  append_debug_escaped(out, e.message);
  out += ", retryable: ";
  out += e.retryable ? "true" : "false";
  out += " }";
  return out;
}

}  // namespace qv
