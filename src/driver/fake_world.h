// A run's world in memory for the driver's tests: a sayings file that can
// vanish, shrink or fail between the two reads or shrink under the second,
// streams that can be full or closed, a clock that moves only when read, and a
// box that can stay up, fail or be confirmed.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/run.h"
#include "platform/thread.h"
#include "sayings/fake_source.h"

namespace driver {

inline constexpr char kProgram[] = "/opt/sagelot/sagelot32";
inline constexpr char kAsc[] = "/opt/sagelot/sagelot32.asc";

/// The sayings file at kAsc, as each of the two opens finds it; every other
/// path does not exist (code 2).
struct FakeFile {
  std::string data = {};
  int open_error = 0;    // the first open fails with it
  int reopen_error = 0;  // the second open fails with it
  std::optional<std::string> changed =
      {};                                // what the second open reads instead
  std::size_t count_fail_at = SIZE_MAX;  // the count's read fails there...
  std::size_t read_fail_at = SIZE_MAX;   // ...or the second pass's
  int read_error = 5;                    // ...with this code
  // The second pass's file is cut to cut_to bytes at its first read from
  // cut_when on.
  std::size_t cut_when = SIZE_MAX;
  std::size_t cut_to = 0;
};

class FakeFiles : public sayings::FileSystem {
 public:
  explicit FakeFiles(FakeFile file) : file_(std::move(file)) {}

  int Open(const std::string& path,
           std::unique_ptr<sayings::ByteSource>* source) override {
    opened.push_back(path);
    if (path != kAsc) return 2;
    const bool first = opened.size() == 1;
    if (const int err = first ? file_.open_error : file_.reopen_error) {
      return err;
    }
    const std::string& data =
        !first && file_.changed ? *file_.changed : file_.data;
    auto opened = std::make_unique<sayings::StringSource>(
        data, SIZE_MAX, first ? file_.count_fail_at : file_.read_fail_at,
        file_.read_error);
    if (!first) opened->CutWhen(file_.cut_when, file_.cut_to);
    *source = std::move(opened);
    return 0;
  }

  std::vector<std::string> opened;

 private:
  FakeFile file_;
};

/// Keeps what it is given; from write number `ok_writes` on, every write
/// fails with `error`.
class FakeStream : public present::Sink {
 public:
  explicit FakeStream(bool console = false, int ok_writes = INT_MAX,
                      int error = 0)
      : console_(console), ok_writes_(ok_writes), error_(error) {}

  int Write(const char* data, std::size_t n) override {
    if (writes_++ >= ok_writes_) return error_;
    bytes.append(data, n);
    return 0;
  }
  int WriteUtf8(const char* data, std::size_t n) override {
    const int err = Write(data, n);
    if (err == 0) utf8.append(data, n);
    return err;
  }
  bool IsConsole() const override { return console_; }

  std::string bytes;
  std::string utf8;  // what of it came through WriteUtf8

 private:
  bool console_;
  int ok_writes_;
  int error_;
  int writes_ = 0;
};

/// Moves on by kStep ms on every reading; only the main flow reads it.
class SteppingClock : public present::TickSource {
 public:
  static constexpr std::uint32_t kStep = 7;

  std::uint32_t Now() override {
    if (reads++ == 0) first = now_;
    last = now_;
    now_ += kStep;
    return last;
  }
  // Time passes only with the readings: a sleep ends at once.
  void Sleep(std::uint32_t, platform::Event*) override {}

  int reads = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;

 private:
  std::uint32_t now_ = 0xfffffe00u;  // every wait of a second wraps it
};

/// The system's threads, or none from the nth one asked for on (1-based).
class FakeThreads : public platform::Threads {
 public:
  explicit FakeThreads(int refuse_from = INT_MAX) : refuse_from_(refuse_from) {}
  std::jthread Start(std::function<void()> body) override {
    if (++asked >= refuse_from_) return {};
    return platform::Threads::Start(std::move(body));
  }
  int asked = 0;

 private:
  int refuse_from_;
};

// kFails as where no display is; kRefused as MessageBoxA returning 0.
enum class BoxAnswer { kStaysUp, kFails, kConfirms, kRefused };

/// What a FakeBox was asked to show. It outlives the box, which the run
/// owns and destroys.
struct BoxLog {
  std::string text;
  std::string caption;
  present::Encoding encoding = present::Encoding::kOem;
};

/// Shows on the box thread, is taken down from the main flow. Only atomics
/// and a sleep, which every thread model of the compilers has; the log is
/// read after the run, once the box thread has ended.
class FakeBox : public present::Box {
 public:
  FakeBox(BoxAnswer answer, BoxLog& log) : answer_(answer), log_(log) {}

  present::BoxResult Show(const std::string& text,
                          const std::string& caption) override {
    log_.text = text;
    log_.caption = caption;
    log_.encoding = encoding();
    switch (answer_) {
      case BoxAnswer::kFails:
        set_trouble(present::BoxTrouble::kNoDisplay);
        return present::BoxResult::kFailed;
      case BoxAnswer::kRefused:
        set_trouble(present::BoxTrouble::kOther);
        return present::BoxResult::kFailed;
      case BoxAnswer::kConfirms:
        return present::BoxResult::kConfirmed;
      case BoxAnswer::kStaysUp: {
        set_came_up();
        // Not for ever: a flow that never takes the box down fails the test
        // instead of hanging it.
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!down_.load() && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return present::BoxResult::kTakenDown;
      }
    }
    return present::BoxResult::kFailed;
  }

  void TakeDown() override { down_.store(true); }

 private:
  const BoxAnswer answer_;
  BoxLog& log_;
  std::atomic<bool> down_{false};
};

/// One run's world, and what the run did with it.
struct FakeWorld {
  FakeWorld(FakeFile file, FakeStream stdout_stream, BoxAnswer box_answer)
      : files(std::move(file)),
        out(std::move(stdout_stream)),
        answer(box_answer) {}

  World world() {
    return World{
        .program_path =
            [this](int* error) {
              *error = path_error;
              return path_error ? std::string() : std::string(kProgram);
            },
        .files = files,
        .seed =
            [this] {
              ++seeds;
              return seed;
            },
        .usable_cpus = [] { return 3u; },
        .new_box = [this]() -> std::unique_ptr<present::Box> {
          ++boxes;
          return std::make_unique<FakeBox>(answer, box);
        },
        .threads = [this]() -> platform::Threads& { return threads; },
        .ticks = clock,
        .out = out,
        .err = err,
        .end_now = [](int) {},
        .help_licence_line = help_licence_line,
    };
  }

  FakeFiles files;
  FakeThreads threads;
  FakeStream out;
  FakeStream err;
  SteppingClock clock;
  BoxAnswer answer;
  BoxLog box;
  int path_error = 0;
  std::string_view help_licence_line;
  std::uint64_t seed = 1;
  int seeds = 0;  // how often the seed was taken
  int boxes = 0;  // how many boxes were asked for
};

}  // namespace driver
