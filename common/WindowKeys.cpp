#include "common/WindowKeys.h"

#include "platform/base/KeyCodes.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace WindowKeys {

namespace {

class EscapeFilter : public QObject {
public:
    explicit EscapeFilter(QDialog* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape && !key->matches(QKeySequence::Cancel)) return false;
        key->accept();
        return true;
    }

private:
    QDialog* window_;
};

class KeyHandlers : public QObject {
public:
    KeyHandlers(QWidget* control, std::function<void(int&)> keyDown, std::function<void(int&)> keyPress)
        : QObject(control), keyDown_(std::move(keyDown)), keyPress_(std::move(keyPress)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* ke = static_cast<QKeyEvent*>(event);
        int keyCode = VbKeyCode(ke);
        // Only plain keys: Shift+Tab, Shift+arrow and friends pass.
        if (ke->modifiers() == Qt::NoModifier || ke->modifiers() == Qt::KeypadModifier) {
            keyDown_(keyCode);
            if (keyCode == 0) return true;
        }
        int keyAscii = VbKeyAscii(ke);
        if (keyAscii == 0 && keyCode == vbKeyReturn) keyAscii = vbKeyReturn;
        if (keyAscii != 0) {
            keyPress_(keyAscii);
            if (keyAscii == 0) return true;
        }
        return false;
    }

private:
    std::function<void(int&)> keyDown_;
    std::function<void(int&)> keyPress_;
};

void SendTab(QWidget* form, bool forward) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = form;
    QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                  forward ? Qt::NoModifier : Qt::ShiftModifier);
    QCoreApplication::sendEvent(target, &tab);
}

}  // namespace

void IgnoreEscape(QDialog* window) { window->installEventFilter(new EscapeFilter(window)); }

void TakeFieldInProgress(QWidget* button) {
    if (!button->hasFocus()) button->setFocus(Qt::ShortcutFocusReason);
}

void MoveFocusOnArrowKey(QWidget* form, int& KeyCode) {
    if (KeyCode == vbKeyDown) {
        KeyCode = 0;
        SendTab(form, true);
    } else if (KeyCode == vbKeyUp) {
        KeyCode = 0;
        SendTab(form, false);
    }
}

void MoveFocusOnEnter(QWidget* form, int& KeyAscii) {
    if (KeyAscii == vbKeyReturn) {
        KeyAscii = 0;
        SendTab(form, true);
    }
}

void HandleKeys(QWidget* control, std::function<void(int&)> KeyDown, std::function<void(int&)> KeyPress) {
    control->installEventFilter(new KeyHandlers(control, std::move(KeyDown), std::move(KeyPress)));
}

}  // namespace WindowKeys
