// Stands in for libgtk-3.so.0 in the box tests: a library of that name that
// has none of GTK's functions, as where GTK is not to be had.
namespace {
[[maybe_unused]] int nothing = 0;
}  // namespace
