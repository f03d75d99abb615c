// A peer on 127.0.0.1 that takes connections and then misbehaves: it never answers, or it
// answers a head and stops, or it sends its body one byte at a time, or its body is far too
// large. Every connection is held open until the server is destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qv::testing {

class StallingServer {
 public:
  enum class Mode {
    Silent,         // reads nothing, writes nothing
    HeadThenQuiet,  // a 200 head announcing 64 bytes, one of them, then nothing
    Trickle,        // a 200 reply whose 8-byte body comes one byte per `pause`
    Drip,           // a 200 head without a length, then one byte per `pause` for ever
    AnnouncesHuge,  // a 200 head announcing `body_bytes`, a few of them, then nothing
    SendsHuge,      // a 200 head without a length, then a JSON body of `body_bytes` at full speed
  };

  explicit StallingServer(Mode mode, std::chrono::milliseconds pause = std::chrono::milliseconds(0),
                          std::uint64_t body_bytes = 0)
      : mode_(mode), pause_(pause), body_bytes_(body_bytes) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1024) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(listener_);
      throw std::runtime_error("listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~StallingServer() {
    stopping_ = true;
    acceptor_.join();
    for (auto& writer : writers_) writer.join();
    std::lock_guard lock(mutex_);
    for (int fd : connections_) ::close(fd);
    ::close(listener_);
  }
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::size_t accepted() const { return accepted_.load(); }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
      }
      ++accepted_;
      if (mode_ != Mode::Silent) writers_.emplace_back([this, fd] { answer(fd); });
    }
  }

  void answer(int fd) {
    read_request_head(fd);
    if (mode_ == Mode::HeadThenQuiet) {
      send_text(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n{");
      return;
    }
    if (mode_ == Mode::Drip) {
      send_text(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
      while (!stopping_) {
        std::this_thread::sleep_for(pause_);
        if (!send_text(fd, " ")) return;
      }
      return;
    }
    if (mode_ == Mode::AnnouncesHuge) {
      send_text(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body_bytes_) + "\r\n\r\n{\"pad\":\"");
      return;
    }
    if (mode_ == Mode::SendsHuge) {
      send_text(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
      const std::string open = R"({"pad":")", close = R"("})";
      std::uint64_t left = body_bytes_ - open.size() - close.size();
      if (!send_text(fd, open)) return;
      const std::string block(64 * 1024, 'x');
      while (left > 0 && !stopping_) {
        const std::size_t size = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        if (!send_text(fd, block.substr(0, size))) return;  // the client hung up
        left -= size;
      }
      if (send_text(fd, close)) ::shutdown(fd, SHUT_WR);
      return;
    }
    const std::string body = R"({"a":1})" "\n";
    // One reply a connection: the client must not send a second request on it.
    send_text(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n");
    for (char c : body) {
      if (stopping_) return;
      std::this_thread::sleep_for(pause_);
      send_text(fd, std::string(1, c));
    }
  }

  void read_request_head(int fd) {
    std::string seen;
    char buffer[4096];
    while (!stopping_ && seen.find("\r\n\r\n") == std::string::npos) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) return;
      seen.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // False once the peer is gone.
  bool send_text(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      pollfd ready{fd, POLLOUT, 0};
      if (stopping_) return false;
      if (::poll(&ready, 1, 20) <= 0) continue;
      const ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (sent <= 0) return false;
      done += static_cast<std::size_t>(sent);
    }
    return true;
  }

  Mode mode_;
  std::chrono::milliseconds pause_;
  std::uint64_t body_bytes_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> accepted_{0};
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> writers_;  // touched by the acceptor only, joined after it
  std::thread acceptor_;
};

}  // namespace qv::testing
