/*
 * Provides loopback servers and transport overrides for provider tests. FakeServer runs
 * cpp-httplib, plain or with TLS, on its own thread; it records each request under a lock and then
 * answers with the handler's Reply. RawServer reads raw bytes from a socket until the headers and
 * the announced body have arrived, keeps those exact bytes, sends one fixed response and closes.
 * TransportScope installs a Transport override for as long as it lives, and closed_base yields an
 * address where nothing listens. Each server starts its thread in the constructor, and its
 * destructor stops it before joining.
 */
#include "fake_server.hpp"

#include <cstdlib>
#include <random>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace glyfo_ai::test {

std::string Seen::header(const std::string& name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string{} : found->second;
}

FakeServer::FakeServer(Handler handler)
    : handler_(std::move(handler)), server_(std::make_unique<httplib::Server>()) {
  start();
}

FakeServer::FakeServer(Handler handler, const std::filesystem::path& certificate,
                       const std::filesystem::path& private_key)
    : handler_(std::move(handler)),
      server_(std::make_unique<httplib::SSLServer>(certificate.c_str(), private_key.c_str())),
      tls_(true) {
  if (!server_->is_valid()) throw std::runtime_error("the TLS server could not load its key");
  start();
}

void FakeServer::start() {
  // The request is recorded before the handler runs, and the lock covers only the push, so
  // concurrent requests are not held up by each other's handler or delay.
  auto respond = [this](const httplib::Request& request, httplib::Response& response) {
    Seen seen{request.method, request.target, request.body, request.headers};
    {
      std::scoped_lock lock(lock_);
      seen_.push_back(seen);
    }
    const Reply reply = handler_(seen);
    // The delay runs on the server's thread before the status is set, which lets a test outlast
    // the client's time-out.
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    response.status = reply.status;
    if (!reply.body.empty()) response.set_content(reply.body, "application/json");
  };
  server_->Get(".*", respond);
  server_->Post(".*", respond);
  // The port is bound here, before the listening thread starts, so base() is correct as soon as
  // the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("no loopback port for the test server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing before the accept loop runs, so a server stopped too early would
  // never end: wait until it is up.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() only takes effect on a running server, which start() waited for, so the join ends.
FakeServer::~FakeServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeServer::base() const {
  return fmt::format("{}://127.0.0.1:{}", tls_ ? "https" : "http", port_);
}

std::vector<Seen> FakeServer::seen() const {
  std::scoped_lock lock(lock_);
  return seen_;
}

namespace {

// Binding port 0 lets the system pick a free port, which getsockname reads back in network byte
// order.
int bound_loopback_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("no loopback port");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// The length a request's headers announce, or 0.
std::size_t content_length(std::string_view head) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoull(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

RawServer::RawServer(int status, std::string body) {
  listener_ = bound_loopback_socket(port_);
  ::listen(listener_, 8);
  // The whole response is built once, with Content-Length taken from the body, and every
  // connection gets the same bytes.
  response_ = fmt::format(
      "HTTP/1.1 {} Answer\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      status, body.size(), body);
  thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  // serve() polls in 50 ms steps, so it sees stopping_ soon after it is set. The listener is
  // closed only after the join, when no thread can still use it.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

void RawServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string request;
    char buffer[65536];
    for (;;) {
      // A request is complete once the blank line ending the headers has arrived, followed by as
      // many body bytes as the headers announce.
      const auto end = request.find("\r\n\r\n");
      if (end != std::string::npos &&
          request.size() >= end + 4 + content_length(std::string_view(request).substr(0, end))) {
        break;
      }
      pollfd readable{client, POLLIN, 0};
      // Two seconds without data, a closed connection or an error ends the read, and whatever
      // arrived so far is still recorded.
      if (::poll(&readable, 1, 2000) <= 0) break;
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    {
      std::scoped_lock lock(lock_);
      requests_.push_back(request);
    }
    std::string_view rest(response_);
    while (!rest.empty()) {
      // MSG_NOSIGNAL keeps a client that has already left from raising SIGPIPE, and partial sends
      // resume from where they stopped.
      const ssize_t put = ::send(client, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (put <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    ::shutdown(client, SHUT_WR);
    ::close(client);
  }
}

std::string RawServer::base() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::vector<std::string> RawServer::requests() const {
  std::scoped_lock lock(lock_);
  return requests_;
}

TransportScope::TransportScope(std::string base, std::chrono::milliseconds timeout,
                               std::string extra_ca_file) {
  provider::testing::set_transport(provider::Transport{
      .anthropic_base = base,
      .vek_base = base,
      .timeout = timeout,
      .extra_ca_file = std::move(extra_ca_file),
  });
}

TransportScope::TransportScope(std::string anthropic_base, std::string vek_base,
                               std::chrono::milliseconds timeout) {
  provider::testing::set_transport(provider::Transport{
      .anthropic_base = std::move(anthropic_base),
      .vek_base = std::move(vek_base),
      .timeout = timeout,
      .extra_ca_file = {},
  });
}

// Clearing instead of restoring means nested scopes leave no override once the inner one ends.
TransportScope::~TransportScope() { provider::testing::set_transport(std::nullopt); }

// Once the socket is closed nothing listens on the port, so connections there are refused while
// the port stays free.
std::string closed_base() {
  int port = 0;
  const int fd = bound_loopback_socket(port);
  ::close(fd);
  return fmt::format("http://127.0.0.1:{}", port);
}

}  // namespace glyfo_ai::test
