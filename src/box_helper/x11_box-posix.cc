#include <algorithm>
#include <vector>

#include "box_helper/box_layout.h"
#include "box_helper/x11_text.h"
#include "box_helper/x11_box.h"

namespace box_helper {
namespace {

// Sizes in pixels at 96 dpi; the box scales them with Xft.dpi.
constexpr int kFontPixels = 14;
constexpr int kMargin = 20;        // left, right and above the text
constexpr int kStripPadding = 12;  // around the button in its strip
constexpr int kButtonMinWidth = 88;
constexpr int kButtonPadding = 12;   // above and below the button's label
constexpr int kMinWidth = 220;       // leaves the caption room in a title bar
constexpr int kTabSpaces = 8;        // a TAB stop every that many blanks
constexpr int kLineAllowance = 17;   // a line of text, font and leading
constexpr int kLeastDpi = 48;        // the box is never scaled below half

// The height of a box of two lines at dpi, its frame not counted.
int SmallestHeight(int dpi) {
  const int line = Scaled(kLineAllowance, dpi);
  return 2 * Scaled(kMargin, dpi) + 2 * line + line +
         Scaled(kButtonPadding, dpi) + 2 * Scaled(kStripPadding, dpi);
}

// Closes the display after everything made on it is gone: the first
// member of the session, so the last to go.
class DisplayOwner {
 public:
  DisplayOwner(const XApi& x, Display* display) : x_(x), d_(display) {}
  DisplayOwner(const DisplayOwner&) = delete;
  DisplayOwner& operator=(const DisplayOwner&) = delete;
  ~DisplayOwner() { x_.XCloseDisplay(d_); }

 private:
  const XApi& x_;
  Display* const d_;
};

// One showing of the box: the display connection and everything made on
// it, given back in the right order by the destructor.
class Session {
 public:
  Session(const XApi& x, Display* display)
      : x_(x),
        owner_(x, display),
        d_(display),
        screen_(DefaultScreen(display)),
        font_(x, display, screen_) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ~Session() {
    if (text_draw_ != nullptr) x_.XftDrawDestroy(text_draw_);
    if (button_draw_ != nullptr) x_.XftDrawDestroy(button_draw_);
    if (gc_ != nullptr) x_.XFreeGC(d_, gc_);
    if (box_ != 0 && !destroyed_) x_.XDestroyWindow(d_, box_);
  }

  // Lays the text out and maps the box. False when no font is to be had.
  bool Open(const std::string& text, const std::string& caption) {
    // The desktop's scale, as it tells X clients: 192 at 200 %.
    const char* resources = x_.XResourceManagerString(d_);
    dpi_ = XftDpi(resources != nullptr ? resources : "");
    if (dpi_ == 0) dpi_ = 96;
    const int screen_w = DisplayWidth(d_, screen_);
    const int screen_h = DisplayHeight(d_, screen_);
    // On a small screen a title bar gets no more than its share, and the
    // scale no more than lets a line of the saying, the "…" and OK show.
    const int frame = std::min(Scaled(kFrameAllowance, dpi_), screen_h / 8);
    while (dpi_ > kLeastDpi && SmallestHeight(dpi_) + frame > screen_h) {
      dpi_ = dpi_ * 7 / 8;
    }
    if (!font_.Open(x_.has_xft, Scaled(kFontPixels, dpi_))) return false;
    AllocColors();
    margin_ = Scaled(kMargin, dpi_);
    line_h_ = std::max(1, font_.ascent() + font_.descent());
    tab_stop_ = std::max(1, kTabSpaces * font_.Advance(U' '));
    button_w_ = std::max(Scaled(kButtonMinWidth, dpi_),
                         font_.Width(U"OK") + 2 * margin_);
    button_h_ = line_h_ + Scaled(kButtonPadding, dpi_);
    strip_padding_ = Scaled(kStripPadding, dpi_);
    const int strip_h = button_h_ + 2 * strip_padding_;
    const int chrome = margin_ * 2 + strip_h + frame;
    // A line of the saying always shows, then the "…" when it has more.
    const auto max_lines =
        static_cast<std::size_t>(std::max(2, (screen_h - chrome) / line_h_));
    // On a small screen the box may be no wider than the screen.
    const int min_w = std::min(Scaled(kMinWidth, dpi_), screen_w);
    const int max_text_w = std::max(
        1, std::min(std::max(min_w, screen_w * 5 / 8), screen_w - 2 * margin_));
    const auto advance = [this](char32_t c) { return font_.Advance(c); };
    lines_ = LayOutBox(text, max_text_w, max_lines, advance, tab_stop_);
    int text_w = 0;
    for (const auto& line : lines_) {
      text_w = std::max(text_w, LineWidth(line, tab_stop_, advance));
    }
    width_ = std::max({text_w + 2 * margin_, button_w_ + 2 * margin_, min_w});
    height_ =
        margin_ + static_cast<int>(lines_.size()) * line_h_ + margin_ + strip_h;
    strip_y_ = height_ - strip_h;

    const Window root = RootWindow(d_, screen_);
    const int x = std::max(0, (screen_w - width_) / 2);
    const int y = std::max(0, (screen_h - height_) / 2);
    box_ = x_.XCreateSimpleWindow(d_, root, x, y, width_, height_, 0,
                                  text_pixel_, white_);
    button_ = x_.XCreateSimpleWindow(d_, box_, (width_ - button_w_) / 2,
                                     strip_y_ + strip_padding_, button_w_,
                                     button_h_, 0, ring_, button_face_);
    x_.XSelectInput(
        d_, box_,
        ExposureMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    x_.XSelectInput(d_, button_,
                    ExposureMask | ButtonPressMask | ButtonReleaseMask);
    Describe(caption, x, y);
    gc_ = x_.XCreateGC(d_, box_, 0, nullptr);
    font_.UseOn(gc_);
    if (font_.uses_xft()) {
      text_draw_ = x_.XftDrawCreate(d_, box_, DefaultVisual(d_, screen_),
                                    DefaultColormap(d_, screen_));
      button_draw_ = x_.XftDrawCreate(d_, button_, DefaultVisual(d_, screen_),
                                      DefaultColormap(d_, screen_));
    }
    x_.XMapSubwindows(d_, box_);
    x_.XMapWindow(d_, box_);
    x_.XFlush(d_);
    return true;
  }

  // Runs the box until it is dismissed; calls up once it is mapped.
  void Run(const std::function<void()>& up) {
    for (;;) {
      XEvent event;
      x_.XNextEvent(d_, &event);
      if (event.type == MapNotify && event.xmap.window == box_) up();
      if (Handle(event)) return;
    }
  }

 private:
  unsigned long Pixel(unsigned short r, unsigned short g, unsigned short b,
                      unsigned long fallback) {
    XColor color{};
    color.red = static_cast<unsigned short>(r * 257);
    color.green = static_cast<unsigned short>(g * 257);
    color.blue = static_cast<unsigned short>(b * 257);
    if (x_.XAllocColor(d_, DefaultColormap(d_, screen_), &color) == 0) {
      return fallback;
    }
    return color.pixel;
  }

  void AllocColors() {
    const unsigned long black = BlackPixel(d_, screen_);
    const unsigned long white = WhitePixel(d_, screen_);
    white_ = white;
    text_pixel_ = black;
    strip_ = Pixel(0xF0, 0xF0, 0xF0, white);
    button_face_ = Pixel(0xE1, 0xE1, 0xE1, white);
    pressed_face_ = Pixel(0xCC, 0xE4, 0xF7, white);
    ring_ = Pixel(0x00, 0x78, 0xD7, black);
  }

  // Title, class, size and the close protocol, for the window manager.
  void Describe(const std::string& caption, int x, int y) {
    x_.XStoreName(d_, box_, caption.c_str());
    const Atom utf8 = x_.XInternAtom(d_, "UTF8_STRING", False);
    x_.XChangeProperty(d_, box_, x_.XInternAtom(d_, "_NET_WM_NAME", False),
                       utf8, 8, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(caption.data()),
                       static_cast<int>(caption.size()));
    XClassHint class_hint;
    char res_name[] = "sagelot32";
    char res_class[] = "Sagelot32";
    class_hint.res_name = res_name;
    class_hint.res_class = res_class;
    x_.XSetClassHint(d_, box_, &class_hint);
    const Atom dialog = x_.XInternAtom(d_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    x_.XChangeProperty(
        d_, box_, x_.XInternAtom(d_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
        PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
    // The box is as large as its text needs, and no larger or smaller.
    XSizeHints size{};
    size.flags = PPosition | PSize | PMinSize | PMaxSize;
    size.x = x;
    size.y = y;
    size.width = size.min_width = size.max_width = width_;
    size.height = size.min_height = size.max_height = height_;
    x_.XSetWMNormalHints(d_, box_, &size);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    x_.XSetWMHints(d_, box_, &hints);
    wm_protocols_ = x_.XInternAtom(d_, "WM_PROTOCOLS", False);
    wm_delete_ = x_.XInternAtom(d_, "WM_DELETE_WINDOW", False);
    x_.XSetWMProtocols(d_, box_, &wm_delete_, 1);
    // Named so that a test, or a screen reader, can find the button.
    x_.XStoreName(d_, button_, "OK");
  }

  void DrawText() {
    x_.XSetForeground(d_, gc_, strip_);
    x_.XFillRectangle(d_, box_, gc_, 0, strip_y_, width_, height_ - strip_y_);
    int baseline = margin_ + font_.ascent();
    const auto advance = [this](char32_t c) { return font_.Advance(c); };
    for (const auto& line : lines_) {
      for (const TabRun& run : TabRuns(line, tab_stop_, advance)) {
        font_.Draw(box_, text_draw_, gc_, text_pixel_, margin_ + run.x,
                   baseline, run.text);
      }
      baseline += line_h_;
    }
  }

  void DrawButton() {
    x_.XSetForeground(d_, gc_, pressed_ ? pressed_face_ : button_face_);
    x_.XFillRectangle(d_, button_, gc_, 0, 0, button_w_, button_h_);
    // The default button's ring, two pixels wide.
    x_.XSetForeground(d_, gc_, ring_);
    x_.XDrawRectangle(d_, button_, gc_, 0, 0, button_w_ - 1, button_h_ - 1);
    x_.XDrawRectangle(d_, button_, gc_, 1, 1, button_w_ - 3, button_h_ - 3);
    const int label_x = (button_w_ - font_.Width(U"OK")) / 2;
    const int baseline = (button_h_ - line_h_) / 2 + font_.ascent();
    font_.Draw(button_, button_draw_, gc_, text_pixel_, label_x, baseline,
               U"OK");
  }

  // True when the event dismisses the box.
  bool Handle(const XEvent& event) {
    switch (event.type) {
      case Expose:
        if (event.xexpose.count == 0) {
          if (event.xexpose.window == box_) DrawText();
          if (event.xexpose.window == button_) DrawButton();
        }
        return false;
      case MapNotify:
        // Brought to the front: keys reach the box without a click first.
        if (event.xmap.window == box_) {
          x_.XSetInputFocus(d_, box_, RevertToParent, CurrentTime);
        }
        return false;
      case KeyPress:
      case KeyRelease: {
        XKeyEvent key = event.xkey;
        const KeySym sym = x_.XLookupKeysym(&key, 0);
        if (sym != XK_Return && sym != XK_KP_Enter && sym != XK_space &&
            sym != XK_Escape) {
          return false;
        }
        // A key confirms when it is let go, and only if it went down in the
        // box: the Return that started the program from a terminal may be
        // let go only once the box is up.
        if (event.type == KeyPress) {
          pressed_key_ = sym;
          return false;
        }
        return sym == pressed_key_;
      }
      case ButtonPress:
        if (event.xbutton.window == button_ &&
            event.xbutton.button == Button1) {
          pressed_ = true;
          DrawButton();
        }
        return false;
      case ButtonRelease: {
        if (event.xbutton.window != button_ ||
            event.xbutton.button != Button1 || !pressed_) {
          return false;
        }
        pressed_ = false;
        DrawButton();
        // Pressed on the button and let go elsewhere: no confirmation.
        const XButtonEvent& b = event.xbutton;
        return b.x >= 0 && b.y >= 0 && b.x < button_w_ && b.y < button_h_;
      }
      case ClientMessage:
        return event.xclient.message_type == wm_protocols_ &&
               static_cast<Atom>(event.xclient.data.l[0]) == wm_delete_;
      case DestroyNotify:
        // Someone else destroyed the box; it is dismissed all the same.
        if (event.xdestroywindow.window != box_) return false;
        destroyed_ = true;
        return true;
      default:
        return false;
    }
  }

  const XApi& x_;
  const DisplayOwner owner_;
  Display* const d_;
  const int screen_;
  XText font_;
  XftDraw* text_draw_ = nullptr;
  XftDraw* button_draw_ = nullptr;
  GC gc_ = nullptr;
  Window box_ = 0;
  Window button_ = 0;
  bool destroyed_ = false;
  bool pressed_ = false;
  KeySym pressed_key_ = NoSymbol;
  Atom wm_protocols_ = 0;
  Atom wm_delete_ = 0;
  int dpi_ = 96;
  int margin_ = kMargin;
  int strip_padding_ = kStripPadding;
  int tab_stop_ = 1;
  int line_h_ = 0;
  int button_w_ = 0;
  int button_h_ = 0;
  int width_ = 0;
  int height_ = 0;
  int strip_y_ = 0;
  unsigned long white_ = 0;
  unsigned long text_pixel_ = 0;
  unsigned long strip_ = 0;
  unsigned long button_face_ = 0;
  unsigned long pressed_face_ = 0;
  unsigned long ring_ = 0;
  std::vector<std::u32string> lines_;
};

}  // namespace

bool RunBoxWindow(const XApi& x, Display* display, const std::string& text,
                  const std::string& caption, const std::function<void()>& up) {
  Session session(x, display);
  if (!session.Open(text, caption)) return false;
  session.Run(up);
  return true;
}

}  // namespace box_helper
