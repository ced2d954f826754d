// Right-to-left text in the own X11 box: each line put into the order it
// is seen in, Arabic letters in their joined forms, by FriBidi, which the
// helper opens at run time as it opens the X libraries. Without it a line
// stays in the order it is stored in.
#pragma once

#include <string>
#include <string_view>

namespace box_helper {

/// One line as it is drawn from left to right.
struct VisualLine {
  std::u32string text;
  /// True when the line reads from right to left (its first strong
  /// character is Hebrew, Arabic, ...): the box aligns it to the right.
  bool right_to_left = false;
};

/// line (one line, no line break in it) in its visual order, by the Unicode
/// bidirectional algorithm, its direction taken from its first strong
/// character; Arabic shaped into its presentation forms, ligatures
/// included. Unchanged where libfribidi.so.0 is not there.
VisualLine ToVisual(std::u32string_view line);

/// True when libfribidi.so.0 was found and opened.
bool HasBidi();

}  // namespace box_helper
