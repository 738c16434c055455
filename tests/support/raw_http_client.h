// Test clients of the console's HTTP server that send what a well-behaved
// client library does not: partial heads, floods, pipelined requests.
//
//   RawClient c(port);
//   c.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
//   EXPECT_EQ(StatusOf(c.ReadAll()), 200);
#ifndef TARVELLE_TESTS_SUPPORT_RAW_HTTP_CLIENT_H_
#define TARVELLE_TESTS_SUPPORT_RAW_HTTP_CLIENT_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace tarvelle::testing {

inline long long MillisecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
      .count();
}

// A client on a plain socket, for what a well-behaved client library does
// not send.
class RawClient {
 public:
  explicit RawClient(int port, bool ipv6 = false) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int rc = -1;
    if (ipv6) {
      sockaddr_in6 a = {};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      a.sin6_port = htons(static_cast<uint16_t>(port));
      rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a = {};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    connected_ = rc == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // Sends all of text; false when the server stopped taking it.
  bool Send(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t r = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }
  // Everything the server sends until it closes, or until the time is up.
  std::string ReadAll(std::chrono::milliseconds most = std::chrono::milliseconds(5000)) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + most;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p = {fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r <= 0) {
        closed_ = true;
        break;
      }
      out.append(buf, static_cast<size_t>(r));
    }
    return out;
  }
  // True once the server closed the connection (what it sent is dropped).
  bool Closed() {
    if (closed_) return true;
    pollfd p = {fd_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      char buf[4096];
      if (::recv(fd_, buf, sizeof buf, 0) <= 0) return closed_ = true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

// The status of the first answer in reply, 0 when there is none.
inline int StatusOf(const std::string& reply) {
  if (reply.compare(0, 9, "HTTP/1.1 ") != 0 || reply.size() < 12) return 0;
  return std::atoi(reply.substr(9, 3).c_str());
}

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_RAW_HTTP_CLIENT_H_
