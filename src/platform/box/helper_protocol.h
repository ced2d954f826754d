// What the program and its box helper, sagelot32-box, say to each other on
// the helper's descriptor 3, a socket. The program sends the caption, a NUL
// and the text (lines end in CR LF), then shuts its side. The helper answers
// with single bytes: where it is, any number of times; then that its box is
// up (again each time it is mapped), and that the user confirmed it or that
// the connection was lost; or, before it is up, why there is no box. The
// confirmation and each "why" are its last word before it ends. Any other
// order is the helper's fault, but nothing after a confirmation undoes it:
// the user has answered. The take-down is the end of the helper's
// process group.
#pragma once

namespace platform {

/// The helper's file name, in the program's own folder.
inline constexpr char kHelperName[] = "sagelot32-box";

/// The helper's descriptor for the socket.
inline constexpr int kHelperChannel = 3;

/// How long the helper has to get its box on the screen: the looks at the
/// displays, the desktop's dialog and the own box all fit in it.
inline constexpr int kHelperUpMs = 10000;

/// How long a helper may take to end after its last word, and after the
/// take-down, before it is ended.
inline constexpr int kHelperLetGoMs = 2000;

namespace helper_word {
// Where the helper is. A silence while it looks at a display is the
// display's; one while the toolkit starts or a window is on its way is the
// box's, still coming up.
inline constexpr char kLooking = 'l';
inline constexpr char kStartingToolkit = 't';
inline constexpr char kWindowMade = 'w';
inline constexpr char kUp = 'U';         ///< the box is mapped on the screen
inline constexpr char kConfirmed = 'C';  ///< the user confirmed it
// Why there is no box; the helper ends after one of these.
inline constexpr char kNoDisplayNamed = 'n';
inline constexpr char kNoDisplay = 'd';        ///< at DISPLAY
inline constexpr char kNoCompositor = 'c';     ///< at WAYLAND_DISPLAY alone
inline constexpr char kNoDisplayEither = 'e';  ///< at neither of the two
inline constexpr char kNoLibrary = 'x';
inline constexpr char kNoToolkit = 'k';
inline constexpr char kNotAnswering = 'a';
inline constexpr char kRefused = 'r';
inline constexpr char kNotInTime = 'i';  ///< the toolkit did not start in time
inline constexpr char kNeverShown = 's';
inline constexpr char kOther = 'o';
// Before the box is up, or after it: the display went away.
inline constexpr char kConnectionLost = 'g';
}  // namespace helper_word

}  // namespace platform
