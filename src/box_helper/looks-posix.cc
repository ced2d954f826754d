#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/fd-posix.h"
#include "box_helper/looks.h"
#include "box_helper/x11_auth.h"

namespace box_helper {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until fd is ready for events: an answer, a silence past the
// deadline, or an error.
Look Await(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - Clock::now())
                          .count();
    if (left <= 0) return Look::kNotAnswering;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno != EINTR) return Look::kNoServer;
    if (n > 0) return Look::kAnswers;
  }
}

// Starts a connection without waiting for it. A listener whose queue is
// full (EAGAIN) is there but takes no one: a blocking connect, the
// toolkit's, would wait for it without end.
Look Connect(int s, const sockaddr* address, socklen_t length,
             Clock::time_point deadline) {
  if (connect(s, address, length) != 0 && errno != EINPROGRESS) {
    return errno == EAGAIN ? Look::kNotAnswering : Look::kNoServer;
  }
  if (const Look r = Await(s, POLLOUT, deadline); r != Look::kAnswers) {
    return r;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    return Look::kNoServer;
  }
  return Look::kAnswers;
}

Look TryAddress(const sockaddr* address, socklen_t length, int number,
                Clock::time_point deadline, support::Fd* answered) {
  support::Fd s(socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
              0));
  if (s.get() < 0) return Look::kNoServer;
  if (const Look r = Connect(s.get(), address, length, deadline);
      r != Look::kAnswers) {
    return r;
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
    return Look::kNoServer;
  }
  // Any answer shows that it listens; its first byte is 1 when it takes the
  // client.
  const Look result = Await(s.get(), POLLIN, deadline);
  if (result != Look::kAnswers) return result;
  char status = 0;
  if (recv(s.get(), &status, 1, 0) == 1 && status != 1 && auth.same_as_xlib) {
    return Look::kRefused;
  }
  answered->Reset(s.Release());
  return result;
}

Look TryLocal(int number, Clock::time_point deadline, support::Fd* answered) {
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
    const Look result =
        TryAddress(reinterpret_cast<const sockaddr*>(&address), length, number,
                   deadline, answered);
    if (result != Look::kNoServer) return result;
  }
  return Look::kNoServer;
}

Look TryTcp(const std::string& host, int number,
            Clock::time_point deadline, support::Fd* answered) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(6000 + number);
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
    return Look::kNoServer;
  }
  Look result = Look::kNoServer;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    result = TryAddress(a->ai_addr, a->ai_addrlen, number, deadline, answered);
    if (result != Look::kNoServer) break;
  }
  freeaddrinfo(found);
  return result;
}

}  // namespace

Look LookAtDisplay(const DisplayAddress& address, int timeout_ms,
                   support::Fd* answered) {
  answered->Reset();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  switch (address.kind) {
    case DisplayAddress::Kind::kLocal:
      return TryLocal(address.number, deadline, answered);
    case DisplayAddress::Kind::kTcp:
      return TryTcp(address.host, address.number, deadline, answered);
    case DisplayAddress::Kind::kUnknown:
      break;
  }
  return Look::kAnswers;
}

Look LookAtCompositor(const std::string& path, int timeout_ms) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return Look::kNoServer;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  support::Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (s.get() < 0) return Look::kNoServer;
  if (const Look r =
          Connect(s.get(), reinterpret_cast<const sockaddr*>(&address),
                  sizeof address, deadline);
      r != Look::kAnswers) {
    return r;
  }
  // Object 1 (the display), request 0 (sync), 12 bytes, new callback 2; in
  // the machine's own byte order, as the protocol has it.
  const std::uint32_t sync[3] = {1, 12u << 16, 2};
  if (send(s.get(), sync, sizeof sync, MSG_NOSIGNAL) !=
      static_cast<ssize_t>(sizeof sync)) {
    return Look::kNoServer;
  }
  if (const Look r = Await(s.get(), POLLIN, deadline); r != Look::kAnswers) {
    return r;
  }
  char byte;
  return recv(s.get(), &byte, 1, 0) == 1 ? Look::kAnswers : Look::kNoServer;
}

}  // namespace box_helper
