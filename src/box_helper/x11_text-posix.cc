#include <algorithm>
#include <string>
#include <vector>

#include "box_helper/x11_text.h"

namespace box_helper {

XText::~XText() {
  if (ink_ok_) {
    x_.XftColorFree(d_, DefaultVisual(d_, screen_),
                    DefaultColormap(d_, screen_), &ink_);
  }
  if (xft_ != nullptr) x_.XftFontClose(d_, xft_);
  if (core_ != nullptr) x_.XFreeFont(d_, core_);
}

bool XText::Open(bool use_xft, int pixel_size) {
  if (use_xft) {
    const std::string name =
        "sans-serif:pixelsize=" + std::to_string(std::max(1, pixel_size));
    xft_ = x_.XftFontOpenName(d_, screen_, name.c_str());
  }
  if (xft_ != nullptr) {
    const XRenderColor black{0, 0, 0, 0xFFFF};
    ink_ok_ =
        x_.XftColorAllocValue(d_, DefaultVisual(d_, screen_),
                              DefaultColormap(d_, screen_), &black, &ink_) != 0;
    if (ink_ok_) {
      ascent_ = xft_->ascent;
      descent_ = xft_->descent;
      return true;
    }
    // No ink for Xft: the core font draws with the GC's pixel instead.
    x_.XftFontClose(d_, xft_);
    xft_ = nullptr;
  }
  return OpenCore(pixel_size);
}

bool XText::OpenCore(int pixel_size) {
  // A Unicode core font if the server has one, the largest of the usual
  // sizes that is not too large, else the Latin-1 font every server has.
  for (const int size : {20, 18, 15, 14, 13}) {
    if (size > pixel_size && size != 13) continue;
    const std::string name = "-misc-fixed-medium-r-normal--" +
                             std::to_string(size) + "-*-*-*-*-*-iso10646-1";
    core_ = x_.XLoadQueryFont(d_, name.c_str());
    if (core_ != nullptr) break;
  }
  if (core_ == nullptr) core_ = x_.XLoadQueryFont(d_, "fixed");
  if (core_ == nullptr) return false;
  ascent_ = core_->ascent;
  descent_ = core_->descent;
  return true;
}

void XText::UseOn(GC gc) {
  if (core_ != nullptr) x_.XSetFont(d_, gc, core_->fid);
}

// A character the core font can draw; '?' for one beyond it.
XChar2b XText::CoreChar(char32_t c) const {
  const unsigned row = c >> 8;
  const unsigned col = c & 0xFF;
  const bool fits = row >= core_->min_byte1 && row <= core_->max_byte1 &&
                    col >= core_->min_char_or_byte2 &&
                    col <= core_->max_char_or_byte2;
  if (!fits) return XChar2b{0, '?'};
  return XChar2b{static_cast<unsigned char>(row),
                 static_cast<unsigned char>(col)};
}

int XText::Advance(char32_t c) {
  if (xft_ != nullptr) {
    XGlyphInfo info;
    const FcChar32 ch = c;
    x_.XftTextExtents32(d_, xft_, &ch, 1, &info);
    return info.xOff;
  }
  XChar2b ch = CoreChar(c);
  return x_.XTextWidth16(core_, &ch, 1);
}

int XText::Width(std::u32string_view text) {
  int w = 0;
  for (const char32_t c : text) w += Advance(c);
  return w;
}

void XText::Draw(Drawable where, XftDraw* draw, GC gc, unsigned long pixel,
                 int x, int baseline, std::u32string_view text) {
  if (text.empty()) return;
  if (xft_ != nullptr) {
    std::vector<FcChar32> chars(text.begin(), text.end());
    x_.XftDrawString32(draw, &ink_, xft_, x, baseline, chars.data(),
                       static_cast<int>(chars.size()));
    return;
  }
  std::vector<XChar2b> chars;
  chars.reserve(text.size());
  for (const char32_t c : text) chars.push_back(CoreChar(c));
  x_.XSetForeground(d_, gc, pixel);
  x_.XDrawString16(d_, where, gc, x, baseline, chars.data(),
                   static_cast<int>(chars.size()));
}

}  // namespace box_helper
