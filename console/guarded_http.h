// An HTTP server for the loopback address that a local stranger cannot
// starve: cpp-httplib's request handling, with the connections run by this
// layer instead of the library's.
//
// - The request head (request line and headers) is read here before the
//   library sees it: at most limits.head_bytes and limits.header_lines, all
//   of it within limits.head_time of its first byte; a head over the limits
//   is answered 431, a late one 408, and the connection is closed.
// - A connection waits for its next request at most limits.idle_time, and
//   serves at most limits.requests_per_connection requests.
// - At most limits.waiting connections wait for a head at a time, across
//   every server of one ConnectionBook; one more drops the one that waited
//   longest. The worker pool is larger than that, so requests whose head came
//   are served while strangers wait.
// - Bodies: at most limits.body_bytes (Content-Length; chunked bodies are
//   refused), read within limits.head_time.
// - The gate decides on each request once its head is read, before any body
//   is: a refusal is answered with "Connection: close" and the connection
//   ends. Any answer of 400 or more ends the connection too.
// - ConnectionBook::Stop cuts every connection at once, so that stopping
//   never waits for a client.
//
//   auto book = std::make_shared<ConnectionBook>(HttpLimits{});
//   GuardedHttpServer http(book, [](const httplib::Request& r) { return HttpRefusal{}; });
//   http.Get("/", ...);
//   http.bind_to_port("127.0.0.1", port);  http.listen_after_bind();  // on a thread
//   book->Stop(); http.stop();
#ifndef TARVELLE_CONSOLE_GUARDED_HTTP_H_
#define TARVELLE_CONSOLE_GUARDED_HTTP_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <httplib.h>

#include "console/http_limits.h"

namespace tarvelle::platform {

// What the gate answers a request: status 0 lets it in.
struct HttpRefusal {
  int status = 0;
  std::string text;
};
using HttpGate = std::function<HttpRefusal(const httplib::Request&)>;

// The live connections of one or more servers, and the limits they share.
class ConnectionBook {
 public:
  explicit ConnectionBook(HttpLimits limits) : limits_(limits) {}
  ConnectionBook(const ConnectionBook&) = delete;
  ConnectionBook& operator=(const ConnectionBook&) = delete;

  const HttpLimits& limits() const { return limits_; }
  bool stopping() const { return stopping_; }
  // Cuts every connection; new ones are closed at once.
  void Stop();

  // A connection's life (GuardedHttpServer's): false when stopping.
  bool Open(int fd);
  void Close(int fd);
  // While a connection waits for a head; past the limit the one that waited
  // longest is cut.
  void StartWaiting(int fd);
  void StopWaiting(int fd);

 private:
  const HttpLimits limits_;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::set<int> open_;
  std::list<int> waiting_;  // oldest first
};

class GuardedHttpServer : public httplib::Server {
 public:
  GuardedHttpServer(std::shared_ptr<ConnectionBook> book, HttpGate gate);
  // Gives up a port bound but never listened on.
  ~GuardedHttpServer() override;

  // Binds host:port (0: an ephemeral port) with a listening queue long
  // enough for a burst of connections (the library's is 5, and a full
  // queue delays every further connection by a second). The port, or -1.
  int Bind(const std::string& host, int port);

  // Runs before the routes on requests the gate let in (the library's
  // pre-routing handler is taken by the gate).
  void set_before_routes(HandlerWithResponse handler) { before_routes_ = std::move(handler); }

 private:
  bool process_and_close_socket(socket_t sock) override;

  std::shared_ptr<ConnectionBook> book_;
  HttpGate gate_;
  HandlerWithResponse before_routes_;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_CONSOLE_GUARDED_HTTP_H_
