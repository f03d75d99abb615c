// Runs testing/download_host.py on a free loopback port for the duration of a test suite.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/http_client.h"
#include "lib/json.h"
#include "support/python_server.h"

namespace qv::testing_support {

class DownloadHost {
 public:
  explicit DownloadHost(const std::filesystem::path& root) : server_("download_host.py", {"--root", root.string()}) {}
  DownloadHost(const DownloadHost&) = delete;
  DownloadHost& operator=(const DownloadHost&) = delete;

  std::string url(const std::string& path = "") const { return server_.url(path); }
  int port() const { return server_.port(); }

  // Sets switches (a query string such as "cut_after=10"); "reset=1" clears them first.
  void control(const std::string& query) const {
    HttpClient client;
    auto reply = client.send(HttpRequest{"GET", url("/_control?reset=1&" + query), {}, {}});
    if (!reply || reply->status() != 200) throw std::runtime_error("download host control failed");
  }
  // The requests seen since the last call, as [{path, range, if_range, accept_encoding}].
  Json take_requests() const {
    HttpClient client;
    auto reply = client.send(HttpRequest{"GET", url("/_requests?clear=1"), {}, {}});
    if (!reply) throw std::runtime_error("download host listing failed");
    return Json::parse(reply->body);
  }

 private:
  qv::testing::PythonServer server_;
};

}  // namespace qv::testing_support
