#include "console/guarded_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvelle::platform {
namespace {

using Clock = std::chrono::steady_clock;

// What the gate said about the request this worker handles, and the status
// its answer had.
struct RequestNote {
  HttpRefusal refusal;
  int status = 0;
};
thread_local RequestNote t_note;

// Waits until fd is ready for events or deadline passes, in short steps so
// that stopping the book is noticed.
bool WaitReady(const ConnectionBook& book, int fd, short events, Clock::time_point deadline) {
  for (;;) {
    if (book.stopping()) return false;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p = {fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    if (r < 0 && errno != EINTR) return false;
    if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

void Address(const sockaddr_storage& a, std::string& ip, int& port) {
  char buf[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    ::inet_ntop(AF_INET, &v4->sin_addr, buf, sizeof buf);
    port = ntohs(v4->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, buf, sizeof buf);
    port = ntohs(v6->sin6_port);
  }
  ip = buf;
}

// Sends all of data within the write time, waiting only when the socket
// cannot take more at once.
bool SendAll(const ConnectionBook& book, int fd, const char* data, size_t size) {
  const auto deadline = Clock::now() + book.limits().write_time;
  size_t done = 0;
  while (done < size) {
    ssize_t r = ::send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitReady(book, fd, POLLOUT, deadline)) return false;
      continue;
    }
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// One request's view of the connection: the bytes already read first, then
// the socket, each read and write within its deadline. Writes are gathered
// and sent by Flush (or before the next read), so that an answer's head and
// body leave in one send and the client wakes once for them.
class GuardedStream : public httplib::Stream {
 public:
  GuardedStream(const ConnectionBook& book, int fd, const std::string& pending,
                Clock::time_point read_by)
      : book_(book), fd_(fd), pending_(pending), read_by_(read_by) {}

  size_t consumed() const { return pos_; }

  bool is_readable() const override {
    return pos_ < pending_.size() || (Flush() && WaitReady(book_, fd_, POLLIN, read_by_));
  }
  bool is_writable() const override {
    return Flush() && WaitReady(book_, fd_, POLLOUT, Clock::now() + book_.limits().write_time);
  }
  ssize_t read(char* ptr, size_t size) override {
    if (pos_ < pending_.size()) {
      size_t n = std::min(size, pending_.size() - pos_);
      std::memcpy(ptr, pending_.data() + pos_, n);
      pos_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!Flush() || !WaitReady(book_, fd_, POLLIN, read_by_)) return -1;
    ssize_t r = ::recv(fd_, ptr, size, 0);
    return r < 0 && errno == EINTR ? 0 : r;
  }
  ssize_t write(const char* ptr, size_t size) override {
    // Beyond this much gathered, it goes out at once.
    constexpr size_t kMostGathered = 256 * 1024;
    if (failed_) return -1;
    if (out_.size() + size <= kMostGathered) {
      out_.append(ptr, size);
    } else if (!Flush() || !SendAll(book_, fd_, ptr, size)) {
      failed_ = true;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }
  // Sends what was written; false once a send failed.
  bool Flush() const {
    if (!failed_ && !out_.empty()) failed_ = !SendAll(book_, fd_, out_.data(), out_.size());
    out_.clear();
    return !failed_;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a = {};
    socklen_t len = sizeof a;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) Address(a, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a = {};
    socklen_t len = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) Address(a, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  const ConnectionBook& book_;
  int fd_;
  const std::string& pending_;
  size_t pos_ = 0;
  Clock::time_point read_by_;
  mutable std::string out_;  // written, not yet sent
  mutable bool failed_ = false;
};

enum class Head { kRead, kGone, kLate, kTooLarge };

size_t CountLines(const std::string& s) {
  size_t n = 0;
  for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at + 2)) ++n;
  return n;
}

// Reads until pending holds a whole request head. The first byte must come
// by first_by; the rest within the head time of it.
Head ReadHead(const ConnectionBook& book, int fd, std::string* pending,
              Clock::time_point first_by) {
  const HttpLimits& limits = book.limits();
  Clock::time_point deadline = pending->empty() ? first_by : Clock::now() + limits.head_time;
  for (;;) {
    // Line ends between requests (some clients send one after a body).
    size_t blank = 0;
    while (pending->compare(blank, 2, "\r\n") == 0) blank += 2;
    pending->erase(0, blank);
    size_t end = pending->find("\r\n\r\n");
    size_t head = end == std::string::npos ? pending->size() : end + 4;
    // The request line, the header lines and the empty line.
    if (std::min(head, pending->size()) > limits.head_bytes ||
        CountLines(pending->substr(0, head)) > limits.header_lines + 2) {
      return Head::kTooLarge;
    }
    if (end != std::string::npos) return Head::kRead;
    if (!WaitReady(book, fd, POLLIN, deadline)) return pending->empty() ? Head::kGone : Head::kLate;
    char buf[4096];
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return Head::kGone;
    if (pending->empty()) deadline = Clock::now() + limits.head_time;
    pending->append(buf, static_cast<size_t>(r));
  }
}

// A refusal written without the library, for heads it is not to read.
void Refuse(const ConnectionBook& book, int fd, const char* status_line) {
  std::string reply =
      std::string("HTTP/1.1 ") + status_line + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  SendAll(book, fd, reply.data(), reply.size());
}

// Ends the connection so that the client still reads the answer: what it
// sends meanwhile is read and dropped for a moment (closing with unread
// bytes would reset the connection and could lose the answer).
void Hangup(const ConnectionBook& book, int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + std::chrono::milliseconds(200);
  char buf[4096];
  size_t dropped = 0;
  while (dropped < (1u << 20) && WaitReady(book, fd, POLLIN, until)) {
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    dropped += static_cast<size_t>(r);
  }
  ::close(fd);
}

// The body the request announces, before any of it is read.
HttpRefusal BodyRefusal(const httplib::Request& req, size_t most) {
  if (req.has_header("Transfer-Encoding")) return {411, "a body needs a Content-Length\n"};
  if (!req.has_header("Content-Length")) return {};
  const std::string length = req.get_header_value("Content-Length");
  if (length.empty() || length.size() > 12 ||
      length.find_first_not_of("0123456789") != std::string::npos) {
    return {400, "bad Content-Length\n"};
  }
  if (std::stoull(length) > most) return {413, "body too large\n"};
  return {};
}

}  // namespace

void ConnectionBook::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  stopping_ = true;
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

bool ConnectionBook::Open(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return false;
  open_.insert(fd);
  return true;
}

void ConnectionBook::Close(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  open_.erase(fd);
  waiting_.remove(fd);
}

void ConnectionBook::StartWaiting(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  waiting_.push_back(fd);
  while (waiting_.size() > limits_.waiting) {
    ::shutdown(waiting_.front(), SHUT_RDWR);
    waiting_.pop_front();
  }
}

void ConnectionBook::StopWaiting(int fd) {
  std::lock_guard<std::mutex> lock(mu_);
  waiting_.remove(fd);
}

GuardedHttpServer::GuardedHttpServer(std::shared_ptr<ConnectionBook> book, HttpGate gate)
    : book_(std::move(book)), gate_(std::move(gate)) {
  const HttpLimits& limits = book_->limits();
  const size_t workers = limits.workers;
  new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  set_payload_max_length(limits.body_bytes);
  // Only what the Keep-Alive header tells the client; the connection loop
  // below keeps these limits.
  set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(limits.idle_time.count() / 1000)));
  set_keep_alive_max_count(static_cast<size_t>(limits.requests_per_connection));
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (t_note.refusal.status != 0) {
      res.status = t_note.refusal.status;
      res.set_content(t_note.refusal.text, "text/plain");
      return HandlerResponse::Handled;
    }
    return before_routes_ ? before_routes_(req, res) : HandlerResponse::Unhandled;
  });
  set_logger(
      [](const httplib::Request&, const httplib::Response& res) { t_note.status = res.status; });
}

GuardedHttpServer::~GuardedHttpServer() {
  socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
  if (sock != INVALID_SOCKET) ::close(sock);
}

int GuardedHttpServer::Bind(const std::string& host, int port) {
  int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  if (bound > 0 && ::listen(svr_sock_, SOMAXCONN) != 0) return -1;
  return bound;
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock) {
  ConnectionBook& book = *book_;
  const HttpLimits& limits = book.limits();
  if (book.Open(sock)) {
    std::string pending;
    for (int n = 0; n < limits.requests_per_connection && !book.stopping(); ++n) {
      book.StartWaiting(sock);
      Head head = ReadHead(book, sock, &pending,
                           Clock::now() + (n == 0 ? limits.head_time : limits.idle_time));
      book.StopWaiting(sock);
      if (head == Head::kLate) Refuse(book, sock, "408 Request Timeout");
      if (head == Head::kTooLarge) Refuse(book, sock, "431 Request Header Fields Too Large");
      if (head != Head::kRead) break;

      GuardedStream stream(book, sock, pending, Clock::now() + limits.head_time);
      t_note = RequestNote{};
      bool closed = false;
      bool ok = process_request(stream, n + 1 == limits.requests_per_connection, closed,
                                [this, &book](httplib::Request& req) {
                                  HttpRefusal r = gate_(req);
                                  if (r.status == 0) r = BodyRefusal(req, book.limits().body_bytes);
                                  if (r.status != 0) {
                                    // The answer says the connection ends.
                                    req.headers.erase("Connection");
                                    req.set_header("Connection", "close");
                                  }
                                  t_note.refusal = std::move(r);
                                });
      pending.erase(0, stream.consumed());
      if (!stream.Flush() || !ok || closed || t_note.status >= 400) break;
    }
  }
  book.Close(sock);
  Hangup(book, sock);
  return true;
}

}  // namespace tarvelle::platform
