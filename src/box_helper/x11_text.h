// The box's font and ink on an X display: Xft where it is there, else the
// server's core fonts. Only *-posix.cc files include this header.
#pragma once

#include <string_view>

#include "box_helper/x11.h"

namespace box_helper {

class XText {
 public:
  XText(const XApi& x, Display* display, int screen)
      : x_(x), d_(display), screen_(screen) {}
  XText(const XText&) = delete;
  XText& operator=(const XText&) = delete;
  ~XText();

  /// Opens a font of about pixel_size and its ink, Xft first when use_xft.
  /// False when no font is to be had.
  bool Open(bool use_xft, int pixel_size);

  int ascent() const { return ascent_; }
  int descent() const { return descent_; }
  /// True when drawing goes through Xft (and so needs an XftDraw).
  bool uses_xft() const { return xft_ != nullptr; }

  /// Makes gc draw with the core font, when that is the one in use.
  void UseOn(GC gc);

  /// A character's advance, in pixels.
  int Advance(char32_t c);
  int Width(std::u32string_view text);

  /// Draws text at x on baseline: through draw with Xft, else on where with
  /// gc in the given pixel.
  void Draw(Drawable where, XftDraw* draw, GC gc, unsigned long pixel, int x,
            int baseline, std::u32string_view text);

 private:
  bool OpenCore(int pixel_size);
  XChar2b CoreChar(char32_t c) const;

  const XApi& x_;
  Display* const d_;
  const int screen_;
  XftFont* xft_ = nullptr;
  XFontStruct* core_ = nullptr;
  XftColor ink_{};
  bool ink_ok_ = false;
  int ascent_ = 0;
  int descent_ = 0;
};

}  // namespace box_helper
