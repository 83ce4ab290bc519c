#include "platform/base/InputBlocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QShortcut>
#include <QWidget>

InputBlocker::InputBlocker(QWidget* window) : window_(window) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

InputBlocker::~InputBlocker() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool InputBlocker::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        break;
    case QEvent::Close:
        if (e->spontaneous()) break;
        return false;
    default:
        return QObject::eventFilter(watched, e);
    }
    if (window_) {
        QObject* o = watched;
        if (auto* s = qobject_cast<QShortcut*>(o)) o = s->parent();
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->window() != window_) return false;
    }
    if (e->type() == QEvent::Close) e->ignore();
    return true;
}
