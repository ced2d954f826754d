#include "present/console.h"

#include <string_view>

namespace present {

void PresentOnConsole(std::string& saying, ConsoleWriter& out) {
  std::string_view rest = saying;
  for (std::size_t bar = rest.find('|'); bar != std::string_view::npos;
       bar = rest.find('|')) {
    out.Text(rest.substr(0, bar));
    out.EndLine();
    rest.remove_prefix(bar + 1);
  }
  out.Text(rest);
  out.EndLine();
  saying.clear();
}

}  // namespace present
