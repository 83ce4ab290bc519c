// Keys that the windows and dialogs treat alike.
#pragma once
#include <functional>

class QDialog;
class QWidget;

namespace WindowKeys {

// Escape that reaches the window itself (no field, cell editor or popup
// took it) does nothing: a main window closes only by its close button,
// Alt+X or the title bar. Dialogs opened from it keep Escape = cancel.
void IgnoreEscape(QDialog* window);

// A command given by its access key runs as a click of its button does: the
// focus moves to the button first, so the field being edited is left (it is
// tidied and its leave rules run) before the command reads it. Called first
// in the command; nothing happens when the button has the focus already.
void TakeFieldInProgress(QWidget* button);

// In dialogs the option buttons and check boxes leave towards the next field
// on Enter and the Down arrow, and towards the previous one on the Up arrow,
// as Tab and Shift+Tab do (sent to the control with the focus, or to the
// form when none has it).
// Down (Up) moves on (back) and the key is swallowed (set to 0); other keys
// are left alone.
void MoveFocusOnArrowKey(QWidget* form, int& KeyCode);
// Enter moves on and is swallowed (set to 0).
void MoveFocusOnEnter(QWidget* form, int& KeyAscii);
// The keys of a control go to its KeyDown handler (the key code; plain keys
// only, not with Shift, Ctrl or Alt held) and then to its KeyPress handler
// (the character, Enter included); a key a handler sets to 0 goes no
// further.
void HandleKeys(QWidget* control, std::function<void(int&)> KeyDown, std::function<void(int&)> KeyPress);

}  // namespace WindowKeys
