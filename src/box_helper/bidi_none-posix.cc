// Built where FriBidi's headers were missing: every line stays in the
// order it is stored in.
#include "box_helper/bidi.h"

namespace box_helper {

bool HasBidi() { return false; }

VisualLine ToVisual(std::u32string_view line) {
  return VisualLine{std::u32string(line), false};
}

}  // namespace box_helper
