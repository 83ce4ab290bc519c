// BusyLine: a window that works and takes no input meanwhile (waiting for
// another program, printing) says why on one of its lines.
//
// What callers rely on:
//  - While it lives the line shows the text given (red, bold) and the
//    window's input is dropped (see InputBlocker); dialogs opened meanwhile
//    take input. Say() changes the text.
//  - When it ends, what was typed meanwhile is dropped too, and the line
//    shows again what it showed before.
#pragma once
#include "platform/base/InputBlocker.h"

#include <QString>

class QLabel;
class QWidget;

class BusyLine {
public:
    BusyLine(QWidget* window, QLabel* line, const QString& text);
    ~BusyLine();
    BusyLine(const BusyLine&) = delete;
    BusyLine& operator=(const BusyLine&) = delete;
    void Say(const QString& text);

private:
    QLabel* line_;
    QString hint_;
    InputBlocker blocker_;
};
