#pragma once
#include <QProcessEnvironment>
#include <QStringList>

// Whether the toolkit can show a window. Linux: the platform named by the last "-platform NAME" argument
// (or "--platform"), else by QT_QPA_PLATFORM (a ";"-separated list, each name optionally followed by
// ":options"); one that needs no display (offscreen, minimal, minimalegl, vnc, linuxfb, eglfs,
// vkkhrdisplay) is enough, any other needs a non-empty DISPLAY or WAYLAND_DISPLAY. Windows: always true.
// args are the program's arguments without the program name.
bool displayAvailable(const QStringList &args, const QProcessEnvironment &env);

// displayAvailable, and where a display is needed, one that answers: the local X server of DISPLAY
// (":N", ":N.S" or "unix:N", on its socket in /tmp/.X11-unix, abstract or not) or the Wayland
// compositor of WAYLAND_DISPLAY (a name in XDG_RUNTIME_DIR, or a path) accepts a connection. A display
// on another host is left to the toolkit. Windows: always true.
bool displayReachable(const QStringList &args, const QProcessEnvironment &env);

// The sentence printed when no display is available, in Chinese and English, with a way to try the
// program on a virtual display.
QString noDisplaySentence();
