// The desktop's own dialog, GTK 3's message dialog, in a process of its own
// under the helper: GDK ends its process when the display goes, and it may
// wait for good on a session bus that never answers. GTK is opened at run
// time, so the helper links no toolkit and simply reports where there is
// none.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "box_helper/box_layout.h"
#include "box_helper/gtk_dialog.h"
#include "platform/box/helper_protocol.h"

namespace box_helper {
namespace {

// Room for a window manager's border on either side of the dialog.
constexpr int kSideAllowance = 8;
// A text longer than this is given the label's widest line as its least
// width before GTK measures it: GTK would lay it out one character a line
// to find that, which takes seconds for a few thousand.
constexpr std::size_t kQuickBytes = 512;

// GTK's, GDK's, Pango's and GLib's types, as far as the dialog needs them.
using gboolean = int;
using GtkWidget = void;
using GCallback = void (*)();
struct GLogField;
struct GList {
  void* data;
  GList* next;
  GList* prev;
};
struct GSList {
  void* data;
  GSList* next;
};
struct GdkRectangle {
  int x, y, width, height;
};
struct PangoLayoutLine {
  void* layout;
  int start_index;  // in bytes of the layout's text
  int length;
  GSList* runs;
  unsigned flags;
};
enum { kGtkDialogModal = 1, kGtkMessageOther = 4, kGtkButtonsOk = 1 };
enum { kGtkResponseOk = -5, kGtkWinPosCenter = 1, kGLogWriterHandled = 1 };
enum { kPangoWrapWordChar = 2, kPangoScale = 1024 };

struct GtkApi {
  gboolean (*init_check)(int*, char***);
  GtkWidget* (*message_dialog_new)(void*, int, int, int, const char*, ...);
  void (*window_set_title)(void*, const char*);
  void (*window_set_position)(void*, int);
  void (*window_set_keep_above)(void*, gboolean);
  void (*dialog_set_default_response)(void*, int);
  unsigned long (*signal_connect_data)(void*, const char*, GCallback, void*,
                                       void*, int);
  void (*widget_show_all)(GtkWidget*);
  void (*main)();
  void (*set_prgname)(const char*);
  void (*log_set_writer_func)(int (*)(int, const GLogField*, std::size_t,
                                      void*),
                              void*, void*);
  void* (*display_get_default)();
  void* (*display_get_primary_monitor)(void*);
  void* (*display_get_monitor)(void*, int);
  void* (*display_get_monitor_at_point)(void*, int, int);
  void* (*display_get_default_seat)(void*);
  void* (*seat_get_pointer)(void*);
  void (*device_get_position)(void*, void**, int*, int*);
  void (*monitor_get_workarea)(void*, GdkRectangle*);
  void (*widget_get_preferred_width)(GtkWidget*, int*, int*);
  void* (*widget_get_pango_context)(GtkWidget*);
  void* (*context_get_metrics)(void*, void*, void*);
  int (*metrics_get_approximate_char_width)(void*);
  int (*metrics_get_approximate_digit_width)(void*);
  void (*metrics_unref)(void*);
  void (*widget_set_size_request)(GtkWidget*, int, int);
  void (*widget_get_preferred_height_for_width)(GtkWidget*, int, int*, int*);
  void* (*widget_create_pango_layout)(GtkWidget*, const char*);
  void (*layout_set_width)(void*, int);
  void (*layout_set_wrap)(void*, int);
  GSList* (*layout_get_lines_readonly)(void*);
  GtkWidget* (*header_bar_new)();
  void (*header_bar_set_title)(GtkWidget*, const char*);
  void (*header_bar_set_show_close_button)(GtkWidget*, gboolean);
  void (*widget_destroy)(GtkWidget*);
  void* (*object_ref_sink)(void*);
  void (*object_unref)(void*);
  void (*object_set)(void*, const char*, ...);
  void (*object_get)(void*, const char*, ...);
  void* (*message_dialog_get_message_area)(void*);
  GList* (*container_get_children)(void*);
  void (*list_free)(GList*);
};

template <typename T>
bool Load(void* lib, const char* name, T* out) {
  *out = reinterpret_cast<T>(dlsym(lib, name));
  return *out != nullptr;
}

bool LoadGtk(GtkApi* g) {
  void* lib = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return false;
  // GDK's, Pango's, GLib's and GObject's functions come in with GTK, and
  // dlsym finds them through it.
  return Load(lib, "gtk_init_check", &g->init_check) &&
         Load(lib, "gtk_message_dialog_new", &g->message_dialog_new) &&
         Load(lib, "gtk_window_set_title", &g->window_set_title) &&
         Load(lib, "gtk_window_set_position", &g->window_set_position) &&
         Load(lib, "gtk_window_set_keep_above", &g->window_set_keep_above) &&
         Load(lib, "gtk_dialog_set_default_response",
              &g->dialog_set_default_response) &&
         Load(lib, "g_signal_connect_data", &g->signal_connect_data) &&
         Load(lib, "gtk_widget_show_all", &g->widget_show_all) &&
         Load(lib, "gtk_main", &g->main) &&
         Load(lib, "g_set_prgname", &g->set_prgname) &&
         Load(lib, "g_log_set_writer_func", &g->log_set_writer_func) &&
         Load(lib, "gdk_display_get_default", &g->display_get_default) &&
         Load(lib, "gdk_display_get_primary_monitor",
              &g->display_get_primary_monitor) &&
         Load(lib, "gdk_display_get_monitor", &g->display_get_monitor) &&
         Load(lib, "gdk_display_get_monitor_at_point",
              &g->display_get_monitor_at_point) &&
         Load(lib, "gdk_display_get_default_seat",
              &g->display_get_default_seat) &&
         Load(lib, "gdk_seat_get_pointer", &g->seat_get_pointer) &&
         Load(lib, "gdk_device_get_position", &g->device_get_position) &&
         Load(lib, "gdk_monitor_get_workarea", &g->monitor_get_workarea) &&
         Load(lib, "gtk_widget_get_preferred_width",
              &g->widget_get_preferred_width) &&
         Load(lib, "gtk_widget_get_pango_context",
              &g->widget_get_pango_context) &&
         Load(lib, "pango_context_get_metrics", &g->context_get_metrics) &&
         Load(lib, "pango_font_metrics_get_approximate_char_width",
              &g->metrics_get_approximate_char_width) &&
         Load(lib, "pango_font_metrics_get_approximate_digit_width",
              &g->metrics_get_approximate_digit_width) &&
         Load(lib, "pango_font_metrics_unref", &g->metrics_unref) &&
         Load(lib, "gtk_widget_set_size_request",
              &g->widget_set_size_request) &&
         Load(lib, "gtk_widget_get_preferred_height_for_width",
              &g->widget_get_preferred_height_for_width) &&
         Load(lib, "gtk_widget_create_pango_layout",
              &g->widget_create_pango_layout) &&
         Load(lib, "pango_layout_set_width", &g->layout_set_width) &&
         Load(lib, "pango_layout_set_wrap", &g->layout_set_wrap) &&
         Load(lib, "pango_layout_get_lines_readonly",
              &g->layout_get_lines_readonly) &&
         Load(lib, "gtk_header_bar_new", &g->header_bar_new) &&
         Load(lib, "gtk_header_bar_set_title", &g->header_bar_set_title) &&
         Load(lib, "gtk_header_bar_set_show_close_button",
              &g->header_bar_set_show_close_button) &&
         Load(lib, "gtk_widget_destroy", &g->widget_destroy) &&
         Load(lib, "g_object_ref_sink", &g->object_ref_sink) &&
         Load(lib, "g_object_unref", &g->object_unref) &&
         Load(lib, "g_object_set", &g->object_set) &&
         Load(lib, "g_object_get", &g->object_get) &&
         Load(lib, "gtk_message_dialog_get_message_area",
              &g->message_dialog_get_message_area) &&
         Load(lib, "gtk_container_get_children", &g->container_get_children) &&
         Load(lib, "g_list_free", &g->list_free);
}

// The work area the dialog may take: the window manager or the compositor
// puts it on the primary monitor or the pointer's, so the smaller of the
// two. Empty when GDK knows no monitor.
GdkRectangle WorkArea(const GtkApi& gtk) {
  GdkRectangle least{0, 0, 0, 0};
  void* display = gtk.display_get_default();
  if (display == nullptr) return least;
  void* monitors[2] = {gtk.display_get_primary_monitor(display), nullptr};
  if (monitors[0] == nullptr) monitors[0] = gtk.display_get_monitor(display, 0);
  void* seat = gtk.display_get_default_seat(display);
  void* pointer = seat != nullptr ? gtk.seat_get_pointer(seat) : nullptr;
  if (pointer != nullptr) {
    int x = 0;
    int y = 0;
    gtk.device_get_position(pointer, nullptr, &x, &y);
    monitors[1] = gtk.display_get_monitor_at_point(display, x, y);
  }
  for (void* monitor : monitors) {
    if (monitor == nullptr) continue;
    GdkRectangle area{};
    gtk.monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) continue;
    if (least.width == 0 || area.width < least.width) least.width = area.width;
    if (least.height == 0 || area.height < least.height) {
      least.height = area.height;
    }
  }
  return least;
}

// How wide a title bar must be for the whole caption: as wide as GTK's own
// title bar with it and a close button, which is what the dialog gets where
// GTK draws its frame, and no less than a window manager's needs.
int CaptionWidth(const GtkApi& gtk, const std::string& caption) {
  GtkWidget* bar = gtk.header_bar_new();
  if (bar == nullptr) return 0;
  gtk.object_ref_sink(bar);
  gtk.header_bar_set_title(bar, caption.c_str());
  gtk.header_bar_set_show_close_button(bar, 1);
  // A hidden widget asks for no room.
  gtk.widget_show_all(bar);
  int least = 0;
  int natural = 0;
  gtk.widget_get_preferred_width(bar, &least, &natural);
  gtk.widget_destroy(bar);
  gtk.object_unref(bar);
  return natural;
}

// The width GTK gives a character when it counts a label's width in
// characters, in Pango units.
int CharWidth(const GtkApi& gtk, GtkWidget* label) {
  void* metrics = gtk.context_get_metrics(gtk.widget_get_pango_context(label),
                                          nullptr, nullptr);
  if (metrics == nullptr) return kPangoScale;
  const int width = std::max(gtk.metrics_get_approximate_char_width(metrics),
                             gtk.metrics_get_approximate_digit_width(metrics));
  gtk.metrics_unref(metrics);
  return std::max(width, 1);
}

// The most characters between two line feeds of text (UTF-8).
int LongestLine(const std::string& text) {
  int longest = 0;
  int chars = 0;
  for (const char c : text) {
    if (c == '\n') {
      chars = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      longest = std::max(longest, ++chars);
    }
  }
  return longest;
}

// Where each line of text starts (in bytes) when the label breaks it at
// width, as GTK itself breaks it.
std::vector<std::size_t> LineStarts(const GtkApi& gtk, GtkWidget* label,
                                    const std::string& text, int width) {
  std::vector<std::size_t> starts;
  void* layout = gtk.widget_create_pango_layout(label, text.c_str());
  if (layout == nullptr) return starts;
  gtk.layout_set_width(layout, std::max(width, 1) * kPangoScale);
  gtk.layout_set_wrap(layout, kPangoWrapWordChar);
  for (GSList* l = gtk.layout_get_lines_readonly(layout); l != nullptr;
       l = l->next) {
    const auto* line = static_cast<const PangoLayoutLine*>(l->data);
    starts.push_back(static_cast<std::size_t>(std::max(line->start_index, 0)));
  }
  gtk.object_unref(layout);
  return starts;
}

// The dialog as wide as its caption needs and no wider than the work area;
// a saying taller than the work area keeps as many of its lines as fit, at
// least one, then a line that says more was there. A run of text without a
// break point is broken where the label ends.
void FitToScreen(const GtkApi& gtk, GtkWidget* dialog,
                 const std::string& caption, const std::string& text) {
  void* area = gtk.message_dialog_get_message_area(dialog);
  GList* children =
      area != nullptr ? gtk.container_get_children(area) : nullptr;
  // The first of the message area's labels holds the text.
  GtkWidget* label = children != nullptr ? children->data : nullptr;
  for (GList* c = children; c != nullptr; c = c->next) {
    gtk.object_set(c->data, "wrap-mode", kPangoWrapWordChar, nullptr);
  }
  gtk.list_free(children);
  const GdkRectangle work = WorkArea(gtk);
  if (label == nullptr || work.width <= 0 || work.height <= 0) return;
  const int room_w = work.width - 2 * std::min(kSideAllowance, work.width / 40);
  const int room_h = work.height - std::min(kFrameAllowance, work.height / 8);
  const int char_w = CharWidth(gtk, label);
  if (text.size() > kQuickBytes) {
    int most = -1;
    gtk.object_get(label, "max-width-chars", &most, nullptr);
    int chars = std::min(LongestLine(text), room_w * kPangoScale / char_w);
    if (most > 0) chars = std::min(chars, most);
    gtk.object_set(label, "width-chars", std::max(chars, 1), nullptr);
  }
  int least = 0;
  int natural = 0;
  gtk.widget_get_preferred_width(dialog, &least, &natural);
  int label_least = 0;
  int label_natural = 0;
  gtk.widget_get_preferred_width(label, &label_least, &label_natural);
  const int width =
      std::min(std::max({natural, least, CaptionWidth(gtk, caption)}), room_w);
  const auto height = [&] {
    int h_least = 0;
    int h_natural = 0;
    gtk.widget_get_preferred_height_for_width(dialog, width, &h_least,
                                              &h_natural);
    return h_natural;
  };
  if (width == natural && height() <= room_h) return;
  // The label takes what the dialog's width leaves it, exactly: its lines
  // then break where they are measured here.
  const int label_w = std::max(1, width - std::max(0, natural - label_natural));
  gtk.widget_set_size_request(label, label_w, -1);
  const int chars = std::max(1, label_w * kPangoScale / char_w);
  gtk.object_set(label, "width-chars", chars, "max-width-chars", chars,
                 nullptr);
  if (height() <= room_h) return;
  const std::vector<std::size_t> starts = LineStarts(gtk, label, text, label_w);
  if (starts.size() < 2) return;
  const auto keep = [&](std::size_t lines) {
    const std::string shown =
        KeepStart(text, lines < starts.size() ? starts[lines] : text.size());
    gtk.object_set(dialog, "text", shown.c_str(), nullptr);
  };
  // The height grows with the lines kept: the most that fit, by halves.
  std::size_t fits = 1;
  std::size_t too_many = starts.size();
  while (too_many - fits > 1) {
    const std::size_t mid = (fits + too_many) / 2;
    keep(mid);
    if (height() <= room_h) {
      fits = mid;
    } else {
      too_many = mid;
    }
  }
  keep(fits);
}

int to_helper = -1;

void Tell(char word) {
  [[maybe_unused]] const ssize_t n = write(to_helper, &word, 1);
}

// GLib's messages are the toolkit's, not the program's: none of them is for
// the user of a one-button box.
int DropLogMessage(int, const GLogField*, std::size_t, void*) {
  return kGLogWriterHandled;
}

int OnMapped(GtkWidget*, void*, void*) {
  Tell(platform::helper_word::kUp);
  return 0;
}

// Every answer confirms: OK, Return, Escape and the window's close.
void OnResponse(GtkWidget*, int, void*) {
  Tell(platform::helper_word::kConfirmed);
  _exit(kGtkExitConfirmed);
}

}  // namespace

void RunGtkDialog(int to, const std::string& caption, const std::string& text) {
  to_helper = to;
  GtkApi gtk{};
  if (!LoadGtk(&gtk)) _exit(kGtkExitNoToolkit);
  gtk.log_set_writer_func(&DropLogMessage, nullptr, nullptr);
  gtk.set_prgname("sagelot32");
  if (!gtk.init_check(nullptr, nullptr)) _exit(kGtkExitNoDisplay);
  Tell(platform::helper_word::kWindowMade);
  // A message dialog is what screen readers announce as an alert.
  GtkWidget* dialog =
      gtk.message_dialog_new(nullptr, kGtkDialogModal, kGtkMessageOther,
                             kGtkButtonsOk, "%s", text.c_str());
  if (dialog == nullptr) _exit(kGtkExitOther);
  FitToScreen(gtk, dialog, caption, text);
  gtk.window_set_title(dialog, caption.c_str());
  gtk.window_set_position(dialog, kGtkWinPosCenter);
  gtk.window_set_keep_above(dialog, 1);
  gtk.dialog_set_default_response(dialog, kGtkResponseOk);
  gtk.signal_connect_data(dialog, "map-event",
                          reinterpret_cast<GCallback>(&OnMapped), nullptr,
                          nullptr, 0);
  gtk.signal_connect_data(dialog, "response",
                          reinterpret_cast<GCallback>(&OnResponse), nullptr,
                          nullptr, 0);
  gtk.widget_show_all(dialog);
  gtk.main();
  _exit(kGtkExitOther);
}

}  // namespace box_helper
