// One owner for every kind of OS handle the programs hold: a descriptor, a
// Windows HANDLE. Traits name the kind: its Value type, the value that holds
// nothing (None), which values are real ones (Valid) and how one is given
// back (Close). No C++ library comes along, for the small Windows programs.
#pragma once

namespace support {

template <typename Traits>
class Owner {
 public:
  using Value = typename Traits::Value;

  explicit Owner(Value value = Traits::None()) : value_(value) {}
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  ~Owner() { Reset(); }

  /// Closes the one held, if any, and holds value.
  void Reset(Value value = Traits::None()) {
    if (Traits::Valid(value_)) Traits::Close(value_);
    value_ = value;
  }
  /// Hands the value over without closing it.
  Value Release() {
    const Value value = value_;
    value_ = Traits::None();
    return value;
  }
  Value get() const { return value_; }
  bool valid() const { return Traits::Valid(value_); }

 private:
  Value value_;
};

}  // namespace support
