#include "box_helper/looks.h"

#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace box_helper {
namespace {

using Clock = std::chrono::steady_clock;
using Kind = DisplayAddress::Kind;

// What the fake server answers to a client's set-up.
enum class Answer {
  kNever,        // nothing is ever accepted or said
  kTakes,        // "success"
  kRefuses,      // "failed"
  kWantsCookie,  // "success" for a set-up with kCookie, else "failed"
  kFull          // a queue so full that no one more gets in
};

const std::string kCookie = "0123456789abcdef";

// A listening socket on loopback (TCP) or on an abstract local socket, as
// an X server has. Unless it never answers, the thread that accepts reads
// the set-up and writes the first byte of its answer back.
class Listener {
 public:
  Listener(Kind kind, Answer answer) {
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
    listen(fd_, answer == Answer::kFull ? 0 : 4);
    if (answer == Answer::kFull) Fill(kind);
    if (answer != Answer::kNever && answer != Answer::kFull) {
      server_ = std::thread([this, answer] {
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        char setup[256];
        const ssize_t got = read(client, setup, sizeof setup);
        if (got > 0) {
          const std::string s(setup, static_cast<std::size_t>(got));
          // Name length at 6, data length at 8, the name from 12 and the
          // data after it, each padded to four bytes.
          const bool cookie = s.size() >= 12 + 20 + 16 && s[6] == 18 &&
                              s[8] == 16 &&
                              s.substr(12, 18) == "MIT-MAGIC-COOKIE-1" &&
                              s.substr(32, 16) == kCookie;
          const bool takes = answer == Answer::kTakes ||
                             (answer == Answer::kWantsCookie && cookie);
          [[maybe_unused]] const ssize_t n =
              write(client, takes ? "\1" : "\0", 1);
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
    for (const int c : waiting_) close(c);
    close(fd_);
  }

  DisplayAddress address;

 private:
  // Clients that are never accepted, until the queue takes no more.
  void Fill(Kind kind) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    for (int i = 0; i < 64; ++i) {
      const int c = socket(kind == Kind::kTcp ? AF_INET : AF_UNIX,
                           SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (connect(c, reinterpret_cast<sockaddr*>(&a), len) != 0 &&
          errno == EAGAIN) {
        close(c);
        return;
      }
      waiting_.push_back(c);
    }
  }

  int fd_ = -1;
  std::vector<int> waiting_;
  std::thread server_;
};

// An authority file with one cookie for any display, as a test server is
// given one.
class AuthorityFile {
 public:
  AuthorityFile() {
    char name[] = "/tmp/sagelot-xauth-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    std::string entry;
    const auto field = [&entry](const std::string& v) {
      entry += static_cast<char>(v.size() >> 8);
      entry += static_cast<char>(v.size() & 0xFF);
      entry += v;
    };
    entry += "\xff\xff";  // any address
    field("");
    field("");  // any display
    field("MIT-MAGIC-COOKIE-1");
    field(kCookie);
    [[maybe_unused]] const ssize_t n = write(fd, entry.data(), entry.size());
    close(fd);
    const char* old = getenv("XAUTHORITY");
    had_ = old != nullptr;
    if (had_) old_ = old;
  }
  ~AuthorityFile() {
    unlink(path_.c_str());
    if (had_) {
      setenv("XAUTHORITY", old_.c_str(), 1);
    } else {
      unsetenv("XAUTHORITY");
    }
  }
  void Use(bool use) {
    setenv("XAUTHORITY", use ? path_.c_str() : "/nonexistent/xauth", 1);
  }

 private:
  std::string path_;
  std::string old_;
  bool had_ = false;
};

TEST(LookAtDisplay, TellsAnAnsweringServerFromOneThatIsSilentOrAbsent) {
  struct Case {
    const char* name;
    Kind kind;
    bool listen;
    Answer answer;
    Look result;
    bool cookie = false;
  };
  const Case kCases[] = {
      {"TCP server answers", Kind::kTcp, true, Answer::kTakes, Look::kAnswers},
      {"TCP listener never answers", Kind::kTcp, true, Answer::kNever,
       Look::kNotAnswering},
      {"local server answers", Kind::kLocal, true, Answer::kTakes,
       Look::kAnswers},
      {"local listener never answers", Kind::kLocal, true, Answer::kNever,
       Look::kNotAnswering},
      {"local listener with a full queue", Kind::kLocal, true, Answer::kFull,
       Look::kNotAnswering},
      {"nothing on the local socket", Kind::kLocal, false, Answer::kNever,
       Look::kNoServer},
      {"a server that refuses everyone", Kind::kLocal, true, Answer::kRefuses,
       Look::kRefused},
      {"the user's cookie is sent, locally", Kind::kLocal, true,
       Answer::kWantsCookie, Look::kAnswers, true},
      {"the user's cookie is sent, over TCP", Kind::kTcp, true,
       Answer::kWantsCookie, Look::kAnswers, true},
      {"no cookie, refused", Kind::kLocal, true, Answer::kWantsCookie,
       Look::kRefused},
  };
  AuthorityFile authority;
  constexpr int kTimeoutMs = 300;
  // Without libXau (an arm64 build run on an x86-64 host has none) the
  // helper cannot know which cookie Xlib would send: a refusal is then no
  // reason to give up on the display, and Xlib is left to find out.
  void* xau = dlopen("libXau.so.6", RTLD_NOW | RTLD_LOCAL);
  const bool have_xau = xau != nullptr;
  if (xau != nullptr) dlclose(xau);
  for (Case c : kCases) {
    SCOPED_TRACE(c.name);
    if (!have_xau && c.result == Look::kRefused) c.result = Look::kAnswers;
    authority.Use(c.cookie);
    DisplayAddress address;
    std::unique_ptr<Listener> listener;
    if (c.listen) {
      listener = std::make_unique<Listener>(c.kind, c.answer);
      address = listener->address;
    } else {
      address.kind = c.kind;
      address.number = 59000;
    }
    const auto start = Clock::now();
    support::Fd answered(-2);
    const Look result = LookAtDisplay(address, kTimeoutMs, &answered);
    const auto took = Clock::now() - start;
    EXPECT_EQ(result, c.result);
    // The connection that answered is the caller's to close, still open.
    if (c.result == Look::kAnswers) {
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      EXPECT_EQ(getpeername(answered.get(), reinterpret_cast<sockaddr*>(&peer),
                            &size),
                0);
    } else {
      EXPECT_EQ(answered.get(), -1);
    }
    // A full queue is told at once; a silent listener after the deadline.
    if (c.result == Look::kNotAnswering && c.answer == Answer::kNever) {
      EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs - 20));
    }
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

// A fake compositor on a socket path of its own: answers a sync with an
// event, or never, or lets no one in.
TEST(LookAtCompositor, AnswersSilenceAndAFullQueue) {
  struct Case {
    const char* name;
    bool listen;
    Answer answer;
    Look result;
  };
  const Case kCases[] = {
      {"answers", true, Answer::kTakes, Look::kAnswers},
      {"never answers", true, Answer::kNever, Look::kNotAnswering},
      {"a full queue", true, Answer::kFull, Look::kNotAnswering},
      {"nothing there", false, Answer::kNever, Look::kNoServer},
  };
  constexpr int kTimeoutMs = 300;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        "/tmp/sagelot-wayland-test-" + std::to_string(getpid());
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    std::vector<int> waiting;
    std::thread server;
    if (c.listen) {
      ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      listen(fd, c.answer == Answer::kFull ? 0 : 4);
      if (c.answer == Answer::kFull) {
        for (int i = 0; i < 64; ++i) {
          const int w =
              socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
          if (connect(w, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(w);
            break;
          }
          waiting.push_back(w);
        }
      }
      if (c.answer == Answer::kTakes) {
        server = std::thread([fd] {
          const int client = accept(fd, nullptr, nullptr);
          if (client < 0) return;
          char sync[12];
          if (read(client, sync, sizeof sync) == 12) {
            const std::uint32_t done[3] = {2, 12u << 16, 1};
            [[maybe_unused]] const ssize_t n = write(client, done, sizeof done);
          }
          close(client);
        });
      }
    }
    const auto start = Clock::now();
    const Look result = LookAtCompositor(path, kTimeoutMs);
    const auto took = Clock::now() - start;
    EXPECT_EQ(result, c.result);
    EXPECT_LT(took, std::chrono::seconds(5));
    if (server.joinable()) server.join();
    for (const int w : waiting) close(w);
    close(fd);
    unlink(path.c_str());
  }
}

}  // namespace
}  // namespace box_helper
