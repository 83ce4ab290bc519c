// DesktopInputMethod: switches the desktop's input method framework on
// (Japanese composition) or off (keys reach the program as typed), the way
// the framework's own command-line tools do, through its control interface
// on D-Bus.
//
// What callers rely on:
//  - Switch(true) / Switch(false) turn the framework that runs on or off:
//    fcitx5: the service "org.fcitx.Fcitx5" on the session bus, object
//      "/controller", interface "org.fcitx.Fcitx.Controller1", methods
//      Activate / Deactivate (what `fcitx5-remote -o` / `-c` do);
//    IBus: ibus-daemon's own bus (IBUS_ADDRESS, else the address file
//      ~/.config/ibus/bus/<machine id>-unix-<display>), interface
//      "org.freedesktop.IBus" on "/org/freedesktop/IBus": the global engine
//      is set with SetGlobalEngine to a keyboard-layout engine ("xkb:...")
//      for off and back to the input-method engine for on (the engines last
//      seen in use; "xkb:jp::jpn" and "mozc-jp" when none was seen).
//    fcitx5 is asked first; IBus only when fcitx5 is not on the bus.
//  - The session bus is the one DBUS_SESSION_BUS_ADDRESS names (else
//    $XDG_RUNTIME_DIR/bus when it exists); no bus is started for it.
//  - A switch waits for the framework's answer (at most a quarter of a
//    second), so keys typed afterwards are handled in the new state.
//  - Where neither framework runs (no bus, no service, no answer) nothing
//    happens and nothing is reported. The clerk's own trigger key keeps
//    working: nothing is switched except when Switch is called.
#pragma once

namespace DesktopInputMethod {

void Switch(bool on);

}  // namespace DesktopInputMethod
