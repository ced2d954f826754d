#include "platform/box/x11_probe.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = DisplayAddress::Kind;

// A listening socket on loopback (TCP) or on an abstract local socket, as
// an X server has. `answer`: the thread that accepts reads the set-up and
// writes one byte back; otherwise nothing ever is accepted or said.
class Listener {
 public:
  Listener(Kind kind, bool answer) {
    if (kind == Kind::kTcp) {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      address.kind = Kind::kTcp;
      address.host = "127.0.0.1";
      address.number = ntohs(a.sin_port) - 6000;
    } else {
      // A display number of its own: no server on this machine has it.
      address.kind = Kind::kLocal;
      address.number = 50000 + getpid() % 9000;
      const std::string path =
          "/tmp/.X11-unix/X" + std::to_string(address.number);
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::memcpy(a.sun_path + 1, path.data(), path.size());
      bind(fd_, reinterpret_cast<sockaddr*>(&a),
           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                  path.size()));
    }
    listen(fd_, 4);
    if (answer) {
      server_ = std::thread([this] {
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        char setup[12];
        if (read(client, setup, sizeof setup) > 0) {
          [[maybe_unused]] const ssize_t n = write(client, "\0", 1);
        }
        close(client);
      });
    }
  }
  ~Listener() {
    if (server_.joinable()) {
      shutdown(fd_, SHUT_RDWR);
      server_.join();
    }
    close(fd_);
  }

  DisplayAddress address;

 private:
  int fd_ = -1;
  std::thread server_;
};

TEST(ProbeDisplay, TellsAnAnsweringServerFromOneThatIsSilentOrAbsent) {
  struct Case {
    const char* name;
    Kind kind;
    bool listen, answer, wake;
    ProbeResult result;
  };
  const Case kCases[] = {
      {"TCP server answers", Kind::kTcp, true, true, false,
       ProbeResult::kAnswers},
      {"TCP listener never answers", Kind::kTcp, true, false, false,
       ProbeResult::kNotAnswering},
      {"local server answers", Kind::kLocal, true, true, false,
       ProbeResult::kAnswers},
      {"local listener never answers", Kind::kLocal, true, false, false,
       ProbeResult::kNotAnswering},
      {"nothing on the local socket", Kind::kLocal, false, false, false,
       ProbeResult::kNoServer},
      {"the take-down wakes the look", Kind::kTcp, true, false, true,
       ProbeResult::kWoken},
  };
  constexpr int kTimeoutMs = 300;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DisplayAddress address;
    std::unique_ptr<Listener> listener;
    if (c.listen) {
      listener = std::make_unique<Listener>(c.kind, c.answer);
      address = listener->address;
    } else {
      address.kind = c.kind;
      address.number = 59000;
    }
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    if (c.wake) {
      ASSERT_EQ(write(wake[1], "x", 1), 1);
    }
    const auto start = Clock::now();
    // Woken, it would otherwise wait for a long time.
    Fd answered(-2);
    const ProbeResult result =
        ProbeDisplay(address, wake[0], c.wake ? 60000 : kTimeoutMs, &answered);
    const auto took = Clock::now() - start;
    close(wake[0]);
    close(wake[1]);
    EXPECT_EQ(result, c.result);
    // The connection that answered is the caller's to close, still open.
    if (c.result == ProbeResult::kAnswers) {
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      EXPECT_EQ(getpeername(answered.get(), reinterpret_cast<sockaddr*>(&peer),
                            &size),
                0);
    } else {
      EXPECT_EQ(answered.get(), -1);
    }
    if (c.result == ProbeResult::kNotAnswering) {
      EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs - 20));
    }
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

}  // namespace
}  // namespace platform
