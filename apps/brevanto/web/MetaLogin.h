#pragma once
// brevanto-web meta-login DIALOG REDIRECT: shows Meta's login dialog in the sign-in
// window on the person's desktop and prints one JSON line on standard output:
// {"parameters": {...}} with the redirect's parameters once Meta sends the window to
// REDIRECT, or {"closed": true} when the person closes it first. The program that
// asked reads the line; nothing is written anywhere else.

namespace brevanto::web {

int metaLoginMain(int argc, char** argv);

}  // namespace brevanto::web
