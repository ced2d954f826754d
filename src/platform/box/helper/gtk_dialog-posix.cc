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

#include "platform/box/helper/box_layout.h"
#include "platform/box/helper/gtk_dialog.h"
#include "platform/box/helper_protocol.h"

namespace platform {
namespace {

// GTK's and GLib's types, as far as the dialog needs them.
using gboolean = int;
using GtkWidget = void;
using GCallback = void (*)();
struct GLogField;
struct GList {
  void* data;
  GList* next;
  GList* prev;
};
enum { kGtkDialogModal = 1, kGtkMessageOther = 4, kGtkButtonsOk = 1 };
enum { kGtkResponseOk = -5, kGtkWinPosCenter = 1, kGLogWriterHandled = 1 };
enum { kPangoWrapWordChar = 2 };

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
  void* (*screen_get_default)();
  int (*screen_get_height)(void*);
  void (*widget_get_preferred_height)(GtkWidget*, int*, int*);
  void (*object_set)(void*, const char*, ...);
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
  // GLib's and GObject's functions come in with GTK, and dlsym finds them
  // through it.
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
         Load(lib, "gdk_screen_get_default", &g->screen_get_default) &&
         Load(lib, "gdk_screen_get_height", &g->screen_get_height) &&
         Load(lib, "gtk_widget_get_preferred_height",
              &g->widget_get_preferred_height) &&
         Load(lib, "g_object_set", &g->object_set) &&
         Load(lib, "gtk_message_dialog_get_message_area",
              &g->message_dialog_get_message_area) &&
         Load(lib, "gtk_container_get_children", &g->container_get_children) &&
         Load(lib, "g_list_free", &g->list_free);
}

// A saying taller than the screen is not cut by the screen's edge: as many
// of its lines as fit, at least one, then a last line that says more was
// there.
void FitToScreen(const GtkApi& gtk, GtkWidget* dialog,
                 const std::string& text) {
  void* screen = gtk.screen_get_default();
  if (screen == nullptr) return;
  const int screen_h = gtk.screen_get_height(screen);
  const int room = screen_h - std::min(kFrameAllowance, screen_h / 8);
  const auto height = [&] {
    int least = 0;
    int natural = 0;
    gtk.widget_get_preferred_height(dialog, &least, &natural);
    return natural;
  };
  if (room <= 0 || height() <= room) return;
  std::vector<std::size_t> ends;  // where each line ends
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ends.push_back(i);
  }
  ends.push_back(text.size());
  // The height grows with the lines kept: the most that fit, by halves.
  const auto keep = [&](std::size_t lines) {
    const std::string shown = text.substr(0, ends[lines - 1]) + "\n\u2026";
    gtk.object_set(dialog, "text", shown.c_str(), nullptr);
  };
  std::size_t fits = 1;
  std::size_t too_many = ends.size();
  while (too_many - fits > 1) {
    const std::size_t mid = (fits + too_many) / 2;
    keep(mid);
    if (height() <= room) {
      fits = mid;
    } else {
      too_many = mid;
    }
  }
  keep(fits);
}

// A run of text without a break point is broken where the dialog ends,
// not drawn past the screen's edges.
void BreakLongRuns(const GtkApi& gtk, GtkWidget* dialog) {
  void* area = gtk.message_dialog_get_message_area(dialog);
  if (area == nullptr) return;
  GList* children = gtk.container_get_children(area);
  for (GList* c = children; c != nullptr; c = c->next) {
    gtk.object_set(c->data, "wrap-mode", kPangoWrapWordChar, nullptr);
  }
  gtk.list_free(children);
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
  Tell(helper_word::kUp);
  return 0;
}

// Every answer confirms: OK, Return, Escape and the window's close.
void OnResponse(GtkWidget*, int, void*) {
  Tell(helper_word::kConfirmed);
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
  Tell(helper_word::kWindowMade);
  // A message dialog is what screen readers announce as an alert.
  GtkWidget* dialog =
      gtk.message_dialog_new(nullptr, kGtkDialogModal, kGtkMessageOther,
                             kGtkButtonsOk, "%s", text.c_str());
  if (dialog == nullptr) _exit(kGtkExitOther);
  BreakLongRuns(gtk, dialog);
  FitToScreen(gtk, dialog, text);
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

}  // namespace platform
