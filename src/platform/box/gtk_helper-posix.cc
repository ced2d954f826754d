// sagelot32-box: the desktop's own dialog, GTK 3's message dialog, in a
// process of its own beside the program. The program's box thread starts it
// and ends it: whatever the toolkit does to its process (GDK ends it when
// the display goes, on Wayland with no way to stop it), the program's own
// run goes on. GTK is opened at run time, so the helper links no toolkit
// and simply reports where there is none.
//
// Descriptor 3 is a socket to the program: it sends the caption, a NUL and
// the text (UTF-8, lines ending in LF), then shuts its side; the helper
// writes 'U' once the dialog is on the screen and 'C' when the user
// confirms it, and ends with one of the statuses below.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/box/gtk_helper.h"

namespace {

// GTK's and GLib's types, as far as the dialog needs them.
using gboolean = int;
using GtkWidget = void;
using GCallback = void (*)();
struct GLogField;
enum { kGtkDialogModal = 1, kGtkMessageOther = 4, kGtkButtonsOk = 1 };
enum { kGtkResponseOk = -5, kGtkWinPosCenter = 1, kGLogWriterHandled = 1 };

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
         Load(lib, "g_object_set", &g->object_set);
}

// Room for a window manager's title bar and a panel, in the toolkit's
// pixels.
constexpr int kFrameAllowance = 64;

// A saying taller than the screen is not cut by the screen's edge: as many
// of its lines as fit, then a last line that says more was there.
void FitToScreen(const GtkApi& gtk, GtkWidget* dialog,
                 const std::string& text) {
  void* screen = gtk.screen_get_default();
  if (screen == nullptr) return;
  const int room = gtk.screen_get_height(screen) - kFrameAllowance;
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
    const std::string shown =
        (lines == 0 ? std::string() : text.substr(0, ends[lines - 1]) + "\n") +
        "\u2026";
    gtk.object_set(dialog, "text", shown.c_str(), nullptr);
  };
  std::size_t fits = 0;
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

constexpr int kProgram = 3;

void Tell(char what) {
  [[maybe_unused]] const ssize_t n = send(kProgram, &what, 1, MSG_NOSIGNAL);
}

// GLib's messages are the toolkit's, not the program's: none of them is for
// the user of a one-button box.
int DropLogMessage(int, const GLogField*, std::size_t, void*) {
  return kGLogWriterHandled;
}

int OnMapped(GtkWidget*, void*, void*) {
  Tell(platform::kHelperUp);
  return 0;
}

// Every answer confirms: OK, Return, Escape and the window's close.
void OnResponse(GtkWidget*, int, void*) {
  Tell(platform::kHelperConfirmed);
  _exit(platform::kHelperExitConfirmed);
}

}  // namespace

int main() {
  // Not past the program: the thread that started it may be all that is
  // left of it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return platform::kHelperExitOther;
  if (fcntl(kProgram, F_SETFD, FD_CLOEXEC) != 0) {
    return platform::kHelperExitOther;
  }
  std::string message;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(kProgram, buffer, sizeof buffer);
    if (n < 0) return platform::kHelperExitOther;
    if (n == 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t nul = message.find('\0');
  if (nul == std::string::npos) return platform::kHelperExitOther;
  const std::string caption = message.substr(0, nul);
  const std::string text = message.substr(nul + 1);

  GtkApi gtk{};
  if (!LoadGtk(&gtk)) return platform::kHelperExitNoToolkit;
  gtk.log_set_writer_func(&DropLogMessage, nullptr, nullptr);
  gtk.set_prgname("sagelot32");
  if (!gtk.init_check(nullptr, nullptr)) return platform::kHelperExitNoDisplay;
  // A message dialog is what screen readers announce as an alert.
  GtkWidget* dialog =
      gtk.message_dialog_new(nullptr, kGtkDialogModal, kGtkMessageOther,
                             kGtkButtonsOk, "%s", text.c_str());
  if (dialog == nullptr) return platform::kHelperExitOther;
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
  return platform::kHelperExitOther;
}
