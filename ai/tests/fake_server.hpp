// Loopback stand-ins for the providers' endpoints (the shared test surroundings come with it).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "glyfo_ai/provider.hpp"
#include "glyfo_core/log.hpp"
#include "glyfo_testing/support.hpp"

namespace glyfo_ai::test {

using glyfo_testing::LogCapture;
using glyfo_testing::TempDir;

struct Reply {
  int status = 200;
  std::string body{};
  std::chrono::milliseconds delay{0};
};

// What the server saw of one request.
struct Seen {
  std::string method;
  std::string target;  // path and query
  std::string body;
  std::string header(const std::string& name) const;
  httplib::Headers headers;
};

// A cpp-httplib server on 127.0.0.1 with a port of its own; every request is recorded and
// answered by the handler. With a certificate and key it speaks TLS.
class FakeServer {
 public:
  using Handler = std::function<Reply(const Seen&)>;

  explicit FakeServer(Handler handler);
  FakeServer(Handler handler, const std::filesystem::path& certificate,
             const std::filesystem::path& private_key);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::string base() const;  // "http://127.0.0.1:PORT" or "https://..."
  std::vector<Seen> seen() const;

 private:
  void start();

  Handler handler_;
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex lock_;
  std::vector<Seen> seen_;
};

// A bare TCP server that keeps the exact bytes of each request (cpp-httplib sorts headers
// by name) and answers each with one fixed response, closing the connection.
class RawServer {
 public:
  RawServer(int status, std::string body);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string base() const;
  std::vector<std::string> requests() const;

 private:
  void serve();

  int listener_ = -1;
  int port_ = 0;
  std::string response_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
};

// Points every provider request at the given bases with a short time-out while it lives.
class TransportScope {
 public:
  TransportScope(std::string base, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                 std::string extra_ca_file = {});
  TransportScope(std::string anthropic_base, std::string vek_base,
                 std::chrono::milliseconds timeout);
  ~TransportScope();
  TransportScope(const TransportScope&) = delete;
  TransportScope& operator=(const TransportScope&) = delete;
};


// A loopback address where nothing listens (a port bound and released again).
std::string closed_base();

inline constexpr const char* test_key = "sk-test-123456";

}  // namespace glyfo_ai::test
