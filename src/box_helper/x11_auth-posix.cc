#include <X11/Xauth.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

#include "box_helper/x11_auth.h"

namespace box_helper {
namespace {

constexpr char kCookie[] = "MIT-MAGIC-COOKIE-1";
constexpr char kXdm[] = "XDM-AUTHORIZATION-1";
// The address families of the authority file, as Xlib's headers number them.
constexpr unsigned short kFamilyInternet = 0;
constexpr unsigned short kFamilyInternet6 = 6;
constexpr unsigned short kFamilyLocal = 256;

struct XauApi {
  decltype(&::XauGetBestAuthByAddr) get_best = nullptr;
  decltype(&::XauDisposeAuth) dispose = nullptr;
};

const XauApi* LoadXau() {
  static const XauApi* const api = []() -> const XauApi* {
    static XauApi a;
    // libX11 needs it, so it is there wherever the box can be.
    void* lib = dlopen("libXau.so.6", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    a.get_best = reinterpret_cast<decltype(a.get_best)>(
        dlsym(lib, "XauGetBestAuthByAddr"));
    a.dispose =
        reinterpret_cast<decltype(a.dispose)>(dlsym(lib, "XauDisposeAuth"));
    if (a.get_best == nullptr || a.dispose == nullptr) return nullptr;
    return &a;
  }();
  return api;
}

}  // namespace

XAuth FindXAuth(const sockaddr* peer, int number) {
  XAuth auth;
  const XauApi* xau = LoadXau();
  if (xau == nullptr) {
    auth.same_as_xlib = false;
    return auth;
  }
  // Xlib names a local server, and one on the loopback address, by this
  // machine's host name; any other by its address.
  unsigned short family = kFamilyLocal;
  std::string address;
  if (peer->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(peer);
    if (in->sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
      family = kFamilyInternet;
      address.assign(reinterpret_cast<const char*>(&in->sin_addr), 4);
    }
  } else if (peer->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(peer);
    const auto* bytes = reinterpret_cast<const char*>(&in6->sin6_addr);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      family = kFamilyInternet;
      address.assign(bytes + 12, 4);
    } else {
      family = kFamilyInternet6;
      address.assign(bytes, 16);
    }
  }
  if (family == kFamilyLocal) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) {
      auth.same_as_xlib = false;
      return auth;
    }
    address = host;
  }
  const std::string display = std::to_string(number);
  char xdm[] = "XDM-AUTHORIZATION-1";
  char cookie[] = "MIT-MAGIC-COOKIE-1";
  char* types[] = {xdm, cookie};
  const int lengths[] = {static_cast<int>(std::strlen(kXdm)),
                         static_cast<int>(std::strlen(kCookie))};
  Xauth* found =
      xau->get_best(family, static_cast<unsigned short>(address.size()),
                    address.data(), static_cast<unsigned short>(display.size()),
                    display.data(), 2, types, lengths);
  if (found == nullptr) return auth;
  const std::string name(found->name, found->name_length);
  if (name == kCookie) {
    auth.name = name;
    auth.data.assign(found->data, found->data_length);
  } else {
    auth.same_as_xlib = false;
  }
  xau->dispose(found);
  return auth;
}

}  // namespace box_helper
