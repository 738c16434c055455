// The bounds of the console's HTTP server (platform/guarded_http.h).
#ifndef TARVELLE_CONSOLE_HTTP_LIMITS_H_
#define TARVELLE_CONSOLE_HTTP_LIMITS_H_

#include <chrono>
#include <cstddef>

namespace tarvelle::platform {

struct HttpLimits {
  // A request head: the request line, the header lines and their bytes.
  size_t head_bytes = 16 * 1024;
  size_t header_lines = 64;
  // An event is a few hundred bytes.
  size_t body_bytes = 64 * 1024;
  // A head (and then its body) arrives within this of its first byte.
  std::chrono::milliseconds head_time{3000};
  // A connection waits this long for its next request.
  std::chrono::milliseconds idle_time{2000};
  // One write of an answer.
  std::chrono::milliseconds write_time{5000};
  int requests_per_connection = 100;
  // Connections waiting for a head at a time; the workers are more.
  size_t waiting = 16;
  size_t workers = 40;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_CONSOLE_HTTP_LIMITS_H_
