#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/box/fd-posix.h"
#include "platform/box/x11_auth.h"
#include "platform/box/x11_probe.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

enum class Ready { kYes, kTimeout, kWoken, kError };

Ready Await(int fd, short events, int wake_fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - Clock::now())
                          .count();
    if (left <= 0) return Ready::kTimeout;
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    const int n = poll(fds, wake_fd >= 0 ? 2 : 1, static_cast<int>(left));
    if (n < 0 && errno != EINTR) return Ready::kError;
    if (n <= 0) continue;
    if (wake_fd >= 0 && fds[1].revents != 0) return Ready::kWoken;
    if (fds[0].revents != 0) return Ready::kYes;
  }
}

// What the server's silence, or the take-down, means; ready is an answer.
ProbeResult Outcome(Ready ready) {
  switch (ready) {
    case Ready::kYes:
      return ProbeResult::kAnswers;
    case Ready::kTimeout:
      return ProbeResult::kNotAnswering;
    case Ready::kWoken:
      return ProbeResult::kWoken;
    case Ready::kError:
      break;
  }
  return ProbeResult::kNoServer;
}

ProbeResult TryAddress(const sockaddr* address, socklen_t length, int number,
                       int wake_fd, Clock::time_point deadline, Fd* answered) {
  Fd s(socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
              0));
  if (s.get() < 0) return ProbeResult::kNoServer;
  if (connect(s.get(), address, length) != 0 && errno != EINPROGRESS) {
    return ProbeResult::kNoServer;
  }
  if (const Ready r = Await(s.get(), POLLOUT, wake_fd, deadline);
      r != Ready::kYes) {
    return Outcome(r);
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 ||
      error != 0) {
    return ProbeResult::kNoServer;
  }
  // An X server says nothing before the client's set-up: little-endian,
  // protocol 11.0, and the authorisation Xlib would send.
  const XAuth auth = FindXAuth(address, number);
  std::string set_up = {'l', 0, 11, 0, 0, 0};
  const auto put16 = [&set_up](std::size_t n) {
    set_up += static_cast<char>(n & 0xFF);
    set_up += static_cast<char>((n >> 8) & 0xFF);
  };
  const auto pad = [&set_up] { set_up.resize((set_up.size() + 3) / 4 * 4); };
  put16(auth.name.size());
  put16(auth.data.size());
  set_up.resize(12);
  set_up += auth.name;
  pad();
  set_up += auth.data;
  pad();
  if (send(s.get(), set_up.data(), set_up.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(set_up.size())) {
    return ProbeResult::kNoServer;
  }
  // Any answer shows that it listens; its first byte is 1 when it takes the
  // client.
  const ProbeResult result = Outcome(Await(s.get(), POLLIN, wake_fd, deadline));
  if (result != ProbeResult::kAnswers) return result;
  char status = 0;
  if (recv(s.get(), &status, 1, 0) == 1 && status != 1 && auth.same_as_xlib) {
    return ProbeResult::kRefused;
  }
  answered->Reset(s.Release());
  return result;
}

ProbeResult TryLocal(int number, int wake_fd, Clock::time_point deadline,
                     Fd* answered) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  // Linux servers listen on an abstract socket of that name too, and Xlib
  // tries it first.
  for (const bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                               offset + path.size());
    const ProbeResult result =
        TryAddress(reinterpret_cast<const sockaddr*>(&address), length, number,
                   wake_fd, deadline, answered);
    if (result != ProbeResult::kNoServer) return result;
  }
  return ProbeResult::kNoServer;
}

ProbeResult TryTcp(const std::string& host, int number, int wake_fd,
                   Clock::time_point deadline, Fd* answered) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(6000 + number);
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
    return ProbeResult::kNoServer;
  }
  ProbeResult result = ProbeResult::kNoServer;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    result = TryAddress(a->ai_addr, a->ai_addrlen, number, wake_fd, deadline,
                        answered);
    if (result != ProbeResult::kNoServer) break;
  }
  freeaddrinfo(found);
  return result;
}

}  // namespace

ProbeResult ProbeDisplay(const DisplayAddress& address, int wake_fd,
                         int timeout_ms, Fd* answered) {
  answered->Reset();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  switch (address.kind) {
    case DisplayAddress::Kind::kLocal:
      return TryLocal(address.number, wake_fd, deadline, answered);
    case DisplayAddress::Kind::kTcp:
      return TryTcp(address.host, address.number, wake_fd, deadline, answered);
    case DisplayAddress::Kind::kUnknown:
      break;
  }
  return ProbeResult::kAnswers;
}

}  // namespace platform
