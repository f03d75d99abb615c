/*
 * Turns a provisioning status into JSON by visiting its variant, copies the status out of the
 * receiver, and builds the failed status from an error.
 */
#include "sidecar/bootstrap/base_provision_status.h"

namespace qv {
namespace {

// No generic overload: a new variant alternative fails to compile until it is handled here.
struct StatusWriter {
  std::string operator()(const ProvisionIdle&) const { return R"({"phase":"idle"})"; }
  std::string operator()(const ProvisionDownloading& d) const {
    // An unknown total is written as null, distinct from 0: 5 bytes without a total end in
    // "downloaded":5,"total":null}.
    return R"({"phase":"downloading","downloaded":)" + std::to_string(d.downloaded) +
           R"(,"total":)" + (d.total ? std::to_string(*d.total) : std::string("null")) + "}";
  }
  std::string operator()(const ProvisionVerifying&) const { return R"({"phase":"verifying"})"; }
  std::string operator()(const ProvisionExtracting&) const { return R"({"phase":"extracting"})"; }
  std::string operator()(const ProvisionReady&) const { return R"({"phase":"ready"})"; }
  std::string operator()(const ProvisionFailed& f) const {
    // The literals put no quotes around code and message, so json_string_text must supply them.
    return R"({"phase":"failed","code":)" + json_string_text(f.code) + R"(,"message":)" + json_string_text(f.message) +
           R"(,"retryable":)" + (f.retryable ? "true" : "false") + "}";
  }
};

}  // namespace

std::string serialize_provision_status(const BaseProvisionStatus& status) { return std::visit(StatusWriter{}, status); }

BaseProvisionStatus read_provision_status(const BaseProvisionState& state) { return state.status_rx.borrow(); }

BaseProvisionStatus failed_status_from_error(const AppError& error) {
  return ProvisionFailed{error.code, error.message, error.retryable};
}

}  // namespace qv
