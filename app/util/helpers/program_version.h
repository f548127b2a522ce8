#pragma once
// The program's version, defined once, by the build (the project's version): what
// `truvane --version` prints, what the About window shows, what the companion bundles the
// program assembles carry (and the installed ones are compared with), and what the desktop
// entry states.

namespace util {

// "5.2.16".
const char* ProgramVersion();

}  // namespace util
