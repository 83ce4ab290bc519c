// InputBlocker: the user's input dropped while the program works on
// something the user must not interfere with (another program opened from
// this one, a print, a wait for another program's write).
//
// What callers rely on:
//  - While an InputBlocker lives, keys, mouse buttons and moves, wheel,
//    shortcuts, context menus, input-method text, touch and tablet input and
//    a close asked for by the window system are dropped, aimed at the window
//    given or, without one, at every window of the program. Painting,
//    resizing and timers pass; dialogs opened meanwhile over the given
//    window take input.
//  - Input queued while it lived is dropped when the caller processes events
//    before it ends.
#pragma once
#include <QObject>

class QWidget;

class InputBlocker : public QObject {
public:
    explicit InputBlocker(QWidget* window = nullptr);
    ~InputBlocker() override;
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* window_;
};
