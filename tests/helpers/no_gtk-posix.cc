// Stands in for libgtk-3.so.0, or libfribidi.so.0, in the box tests: a
// library of that name that has none of its functions, as where the real
// one is not to be had.
namespace {
[[maybe_unused]] int nothing = 0;
}  // namespace
