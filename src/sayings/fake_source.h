// In-memory byte sources for the sayings tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "sayings/reader.h"

namespace sayings {

/// Serves a string, at most `chunk` bytes a read; fails with `error` once
/// `fail_at` bytes were served.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data, std::size_t chunk = SIZE_MAX,
                        std::size_t fail_at = SIZE_MAX, int error = 0)
      : data_(std::move(data)),
        chunk_(chunk),
        fail_at_(fail_at),
        error_(error) {}

  int Read(char* buf, std::size_t cap, std::size_t* got) override {
    if (pos_ >= fail_at_) {
      *got = 0;
      return error_;
    }
    std::size_t n = std::min({cap, chunk_, data_.size() - pos_});
    if (fail_at_ != SIZE_MAX) n = std::min(n, fail_at_ - pos_);
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    *got = n;
    return 0;
  }

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t fail_at_;
  int error_;
  std::size_t pos_ = 0;
};

}  // namespace sayings
