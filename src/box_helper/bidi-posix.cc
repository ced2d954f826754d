#include <dlfcn.h>
#include <fribidi.h>

#include <algorithm>
#include <vector>

#include "box_helper/bidi.h"

namespace box_helper {
namespace {

struct FriBidiApi {
  decltype(&::fribidi_log2vis) log2vis = nullptr;
};

const FriBidiApi* LoadFriBidi() {
  static const FriBidiApi* const api = []() -> const FriBidiApi* {
    static FriBidiApi f;
    void* lib = dlopen("libfribidi.so.0", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    f.log2vis =
        reinterpret_cast<decltype(f.log2vis)>(dlsym(lib, "fribidi_log2vis"));
    return f.log2vis != nullptr ? &f : nullptr;
  }();
  return api;
}

// What shaping leaves where two letters became one ligature.
constexpr char32_t kLigatureFill = 0xFEFF;

}  // namespace

bool HasBidi() { return LoadFriBidi() != nullptr; }

VisualLine ToVisual(std::u32string_view line) {
  VisualLine out{std::u32string(line), false};
  const FriBidiApi* f = LoadFriBidi();
  if (f == nullptr || line.empty()) return out;
  std::vector<FriBidiChar> logical(line.begin(), line.end());
  std::vector<FriBidiChar> visual(logical.size() + 1);
  FriBidiParType base = FRIBIDI_PAR_ON;
  // log2vis applies the Arabic joining and shaping flags itself.
  if (f->log2vis(logical.data(), static_cast<FriBidiStrIndex>(logical.size()),
                 &base, visual.data(), nullptr, nullptr, nullptr) == 0) {
    return out;
  }
  out.text.clear();
  for (std::size_t i = 0; i < logical.size(); ++i) {
    const auto c = static_cast<char32_t>(visual[i]);
    if (c != kLigatureFill) out.text += c;
  }
  out.right_to_left = FRIBIDI_IS_RTL(base);
  return out;
}

}  // namespace box_helper
