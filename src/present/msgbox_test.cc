#include "present/msgbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

namespace present {
namespace {

using present::BoxResult;
using std::chrono::steady_clock;

// How long a fake box waits for what the main flow should do before it
// gives up: long enough for a loaded machine, short enough not to hang the
// suite when the flow is broken.
constexpr auto kPatience = std::chrono::seconds(10);

// The flow's patience with a misbehaving box thread, in the tests.
constexpr Patience kTestPatience = {300, 300};
using namespace std::chrono_literals;

enum class Answer {
  kConfirmAtTick,  // confirms when the clock reaches `at` ms
  kConfirmSoon,    // confirms after a few ms of real time
  kNever,          // stays up until it is taken down (misses `misses` tries)
  kFail,           // cannot be shown, for `trouble`
  kStuck,          // never returns by itself, whatever the take-downs say
  kUpSlowly,       // comes up, and is confirmed long after coming_up_ms
  kOutOfMemory,    // throws std::bad_alloc
};

class FakeBox : public present::Box {
 public:
  explicit FakeBox(Answer answer, int misses = 0,
                   present::BoxTrouble trouble = present::BoxTrouble::kNone)
      : answer_(answer), misses_(misses), trouble_(trouble) {}

  BoxResult Show(const std::string& text, const std::string& caption) override {
    std::unique_lock<std::mutex> lock(mutex_);
    text_ = text;
    caption_ = caption;
    const BoxResult result = Decide(lock);
    returned_ = true;
    result_ = result;
    return result;
  }

  void TakeDown() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (take_downs_ == 0 && elapsed_ != nullptr) first_take_down_ = *elapsed_;
    ++take_downs_;
    changed_.notify_all();
  }

  // The clock's reading, which TakeDown notes (both run on the main flow).
  void Watch(const std::uint32_t* elapsed) { elapsed_ = elapsed; }

  // Lets a stuck Show return at last.
  void Unstick() {
    std::lock_guard<std::mutex> lock(mutex_);
    unstuck_ = true;
    changed_.notify_all();
  }

  // Called by the clock when it reaches the moment of the confirmation.
  void Reached() {
    std::lock_guard<std::mutex> lock(mutex_);
    reached_ = true;
    changed_.notify_all();
  }

  std::uint32_t first_take_down() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_take_down_;
  }
  int take_downs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return take_downs_;
  }
  bool returned() {
    std::lock_guard<std::mutex> lock(mutex_);
    return returned_;
  }
  BoxResult result() {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
  }
  bool gave_up() {
    std::lock_guard<std::mutex> lock(mutex_);
    return gave_up_;
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  std::string caption() {
    std::lock_guard<std::mutex> lock(mutex_);
    return caption_;
  }

 private:
  BoxResult Decide(std::unique_lock<std::mutex>& lock) {
    switch (answer_) {
      case Answer::kFail:
        set_trouble(trouble_);
        return BoxResult::kFailed;
      case Answer::kOutOfMemory:
        throw std::bad_alloc();
      case Answer::kUpSlowly:
        set_came_up();
        changed_.wait_for(lock, kTestPatience.coming_up_ms * 3ms,
                          [this] { return take_downs_ > 0; });
        return take_downs_ > 0 ? BoxResult::kTakenDown : BoxResult::kConfirmed;
      case Answer::kStuck:
        // kPatience stands in for ever.
        if (!changed_.wait_for(lock, kPatience, [this] { return unstuck_; })) {
          gave_up_ = true;
        }
        return BoxResult::kTakenDown;
      case Answer::kConfirmSoon:
        // Long enough for a flow that would take the box down at once.
        changed_.wait_for(lock, std::chrono::milliseconds(20),
                          [this] { return take_downs_ > 0; });
        return take_downs_ > 0 ? BoxResult::kTakenDown : BoxResult::kConfirmed;
      case Answer::kNever:
        if (!changed_.wait_for(lock, kPatience,
                               [this] { return take_downs_ > misses_; })) {
          gave_up_ = true;
        }
        return BoxResult::kTakenDown;
      case Answer::kConfirmAtTick:
        if (!changed_.wait_for(lock, kPatience, [this] {
              return reached_ || take_downs_ > 0;
            })) {
          gave_up_ = true;
        }
        return reached_ ? BoxResult::kConfirmed : BoxResult::kTakenDown;
    }
    return BoxResult::kFailed;
  }

  const Answer answer_;
  const int misses_;
  const present::BoxTrouble trouble_;
  bool unstuck_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::string caption_;
  bool reached_ = false;
  int take_downs_ = 0;
  const std::uint32_t* elapsed_ = nullptr;
  std::uint32_t first_take_down_ = 0;
  bool returned_ = false;
  bool gave_up_ = false;
  BoxResult result_ = BoxResult::kFailed;
};

// One millisecond per reading; a sleep lets no time pass. At `at` ms it
// lets the box confirm; with `hold` it then stands still there, so that
// only the confirmation can end the wait: a sleep there sleeps on the wake
// event for real, for up to kPatience (then the clock goes on:
// `held_too_long`).
class TestClock : public TickSource {
 public:
  TestClock(FakeBox& box, std::uint32_t at, bool hold)
      : box_(box), at_(at), hold_(hold) {
    box.Watch(&elapsed);
  }

  std::uint32_t Now() override {
    ++readings;
    if (elapsed == at_ && !told_) {
      told_ = true;
      box_.Reached();
    }
    if (hold_ && elapsed == at_ && !held_too_long) return kStart + elapsed;
    return kStart + elapsed++;
  }

  void Sleep(std::uint32_t, platform::Event* wake) override {
    if (!hold_ || !told_ || elapsed != at_ || held_too_long) return;
    // Without the wake event only the next reading could see the
    // confirmation: the clock would have to be read without pause.
    if (wake == nullptr || !wake->Wait(static_cast<std::uint32_t>(
                               std::chrono::milliseconds(kPatience).count()))) {
      held_too_long = true;
    }
  }

  static constexpr std::uint32_t kStart = 4000000000u;  // wraps during a wait
  std::uint32_t elapsed = 0;
  int readings = 0;
  bool held_too_long = false;

 private:
  FakeBox& box_;
  const std::uint32_t at_;
  const bool hold_;
  bool told_ = false;
};

// The standard library's threads, or none at all; knows when every body it
// ran has returned, also that of a thread whose object was left to it.
class TestThreads : public platform::Threads {
 public:
  explicit TestThreads(bool refuse) : refuse_(refuse) {}

  std::jthread Start(std::function<void()> body) override {
    if (refuse_) return {};
    ++running_;
    return Threads::Start([this, body = std::move(body)] {
      body();
      --running_;
    });
  }

  bool AllEnded(std::chrono::milliseconds within) {
    const auto give_up = steady_clock::now() + within;
    while (running_ > 0 && steady_clock::now() < give_up) {
      std::this_thread::sleep_for(1ms);
    }
    return running_ == 0;
  }

 private:
  const bool refuse_;
  std::atomic<int> running_{0};
};

enum class TakenDown { kNo, kYes, kEither };

using present::BoxTrouble;

struct Case {
  const char* name;
  std::uint16_t timeout_ms;
  Answer answer;
  std::uint32_t at;  // kConfirmAtTick: when, in ms of the clock
  bool hold;         // the clock stands still at `at`
  TakenDown taken_down;
  // The last reading of the clock, in ms after the first: [min, max].
  std::uint32_t min_elapsed, max_elapsed;
  int runs;        // the races between the two threads differ from run to run
  int misses = 0;  // kNever: take-downs the box misses
  BoxTrouble trouble = BoxTrouble::kNone;  // kFail: why; all: the report
  bool left_behind = false;
  bool no_thread = false;  // the system gives the box no thread
};

constexpr std::uint32_t kAny = 0xffffffffu;

const Case kCases[] = {
    // Ends within the poll after the confirmation: the clock stands at 2000
    // until then.
    {"confirmed before the time", 10000, Answer::kConfirmAtTick, 2000, true,
     TakenDown::kNo, 2000, 2000, 20},
    {"unconfirmed is taken down after the time", 3000, Answer::kNever, 0, false,
     TakenDown::kYes, 3001, 3001, 20},
    {"failed box waits the full time", 3000, Answer::kFail, 0, false,
     TakenDown::kEither, 3001, 3001, 20, 0, BoxTrouble::kNoDisplay},
    {"lost box waits the full time and says why", 3000, Answer::kFail, 0, false,
     TakenDown::kEither, 3001, 3001, 5, 0, BoxTrouble::kConnectionLost},
    {"confirmed as the time runs out", 3000, Answer::kConfirmAtTick, 3001,
     false, TakenDown::kEither, 3001, 3001, 50},
    {"confirmed on the last reading before", 3000, Answer::kConfirmAtTick, 3000,
     false, TakenDown::kEither, 3000, 3001, 50},
    {"no timeout waits for the confirmation", 0, Answer::kConfirmSoon, 0, false,
     TakenDown::kNo, 0, kAny, 3},
    {"999 ms is no timeout either", 999, Answer::kConfirmSoon, 0, false,
     TakenDown::kNo, 0, kAny, 3},
    {"no timeout and a failed box end at once", 0, Answer::kFail, 0, false,
     TakenDown::kNo, 0, kAny, 3, 0, BoxTrouble::kNoLibrary},
    {"a box that misses the first take-downs goes at the fourth", 3000,
     Answer::kNever, 0, false, TakenDown::kYes, 3001, 3001, 5, 3},
    {"a box that never goes is left behind", 3000, Answer::kStuck, 0, false,
     TakenDown::kYes, 3001, 3001, 2, 0, BoxTrouble::kNotAnswering, true},
    {"no timeout and a box that never comes up is taken down late", 0,
     Answer::kNever, 0, false, TakenDown::kYes, 0, kAny, 2, 0,
     BoxTrouble::kNotInTime},
    {"no timeout and a box that never comes up is left behind", 0,
     Answer::kStuck, 0, false, TakenDown::kYes, 0, kAny, 2, 0,
     BoxTrouble::kNotAnswering, true},
    {"a box without a thread waits the full time and says why", 3000,
     Answer::kConfirmSoon, 0, false, TakenDown::kNo, 3001, 3001, 3, 0,
     BoxTrouble::kNoThread, false, true},
    {"no timeout and a box without a thread end at once", 0,
     Answer::kConfirmSoon, 0, false, TakenDown::kNo, 0, kAny, 3, 0,
     BoxTrouble::kNoThread, false, true},
    {"no timeout and a box that is up waits for the user", 0, Answer::kUpSlowly,
     0, false, TakenDown::kNo, 0, kAny, 1},
};

TEST(PresentInBox, MainFlowAgainstAFakeBox) {
  for (const Case& c : kCases) {
    for (int run = 0; run < c.runs; ++run) {
      SCOPED_TRACE(c.name);
      FakeBox box(c.answer, c.misses, c.trouble);
      TestClock clock(box, c.at, c.hold);
      TestThreads threads(c.no_thread);
      std::string Saying = "A";
      const auto started = steady_clock::now();
      const BoxReport report = PresentInBox(Saying, c.timeout_ms, box, clock,
                                            threads, kTestPatience);
      const auto took = steady_clock::now() - started;
      // Let a stuck box go before anything can fail, and let its thread end
      // before the box goes: it still uses it.
      const bool returned_by_then = box.returned();
      box.Unstick();
      ASSERT_TRUE(threads.AllEnded(kPatience)) << "a box thread never ended";

      ASSERT_EQ(report.trouble, c.trouble);
      ASSERT_EQ(report.left_behind, c.left_behind);
      if (c.left_behind) {
        // Given up on within its bound, while it was still running.
        ASSERT_LT(took,
                  (kTestPatience.coming_up_ms + kTestPatience.let_go_ms) * 5ms);
        ASSERT_FALSE(returned_by_then);
      }
      // The box thread has ended before the flow returns: its Show is done.
      ASSERT_EQ(box.returned(), !c.no_thread);
      ASSERT_FALSE(box.gave_up());
      ASSERT_FALSE(clock.held_too_long)
          << "the confirmation did not end the wait";
      if (c.taken_down == TakenDown::kNo) {
        ASSERT_EQ(box.take_downs(), 0);
      }
      if (c.taken_down == TakenDown::kYes) {
        ASSERT_GT(box.take_downs(), c.misses);
        if (c.timeout_ms >= 1000) {
          ASSERT_GT(box.first_take_down(), c.timeout_ms) << "taken down early";
        }
        ASSERT_EQ(box.result(), BoxResult::kTakenDown);
      }
      if (c.timeout_ms < 1000) {
        ASSERT_EQ(clock.readings, 0) << "no wait without a timeout";
      } else {
        const std::uint32_t last = clock.elapsed - (c.hold ? 0 : 1);
        ASSERT_GE(last, c.min_elapsed);
        ASSERT_LE(last, c.max_elapsed);
      }
    }
  }
}

TEST(PresentInBox, OutOfMemoryOnTheBoxThreadReachesTheMainFlow) {
  for (const std::uint16_t timeout_ms : {0, 3000}) {
    FakeBox box(Answer::kOutOfMemory);
    TestClock clock(box, 0, false);
    std::string Saying = "A";
    EXPECT_THROW(PresentInBox(Saying, timeout_ms, box, clock,
                              platform::SystemThreads(), kTestPatience),
                 std::bad_alloc)
        << timeout_ms;
  }
}

// A box that shows what OemToAnsi made of a text by its brackets.
class ConvertingBox : public FakeBox {
 public:
  using FakeBox::FakeBox;
  std::string OemToAnsi(const std::string& text) const override {
    return "[" + text + "]";
  }
};

// An OEM saying goes through OemToAnsi; a UTF-8 one (a marked UTF-8 file's,
// or a UTF-16 file's, with its U+FFFD and its characters beyond the BMP) is
// shown as it is, its bars as line breaks.
TEST(PresentInBox, OnlyAnOemSayingGoesThroughOemToAnsi) {
  struct {
    const char* label;
    Encoding encoding;
    std::string saying;
    std::string shown;
  } const kCases[] = {
      {"OEM", Encoding::kOem,
       "Gr\x81\xe1"
       "e|x",
       "[Gr\x81\xe1"
       "e\r\nx]"},
      {"UTF-8", Encoding::kUtf8, "\xe2\x82\xac|\xf0\x9f\x98\x80\xef\xbf\xbd",
       "\xe2\x82\xac\r\n\xf0\x9f\x98\x80\xef\xbf\xbd"},
  };
  for (const auto& c : kCases) {
    ConvertingBox box(Answer::kConfirmSoon);
    box.set_encoding(c.encoding);
    TestClock clock(box, 0, false);
    std::string Saying = c.saying;
    PresentInBox(Saying, 0, box, clock);
    EXPECT_EQ(box.text(), c.shown) << c.label;
  }
}

TEST(PresentInBox, BoxGetsTheSayingWithLineBreaksAndTheCaption) {
  struct TextCase {
    const char* saying;
    const char* shown;
  };
  const TextCase kTexts[] = {
      {"A|B", "A\r\nB"},      {"|A", "\r\nA"}, {"A|", "A\r\n"},
      {"A||B", "A\r\n\r\nB"}, {"", ""},        {"no bar", "no bar"},
  };
  for (const TextCase& t : kTexts) {
    FakeBox box(Answer::kConfirmSoon);
    TestClock clock(box, 0, false);
    std::string Saying = t.saying;
    PresentInBox(Saying, 0, box, clock);
    EXPECT_EQ(box.text(), t.shown) << t.saying;
    EXPECT_EQ(box.caption(), "Sagelot32");
  }
}

}  // namespace
}  // namespace present
