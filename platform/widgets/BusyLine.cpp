#include "platform/widgets/BusyLine.h"

#include <QApplication>
#include <QLabel>

BusyLine::BusyLine(QWidget* window, QLabel* line, const QString& text)
    : line_(line), hint_(line->text()), blocker_(window) {
    line_->setText(text);
    line_->setStyleSheet("color: #b00000; font-weight: bold;");
    QApplication::processEvents();
}

BusyLine::~BusyLine() {
    QApplication::processEvents();  // what was typed meanwhile is dropped too
    line_->setStyleSheet(QString());
    line_->setText(hint_);
}

void BusyLine::Say(const QString& text) {
    line_->setText(text);
    QApplication::processEvents();
}
