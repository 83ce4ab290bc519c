// What the two inquiry programs' main modules share: the start-up and the
// one window, shown modeless.
//
// What callers rely on:
//  - Start(makeWindow) runs the common start-up on a book the program only
//    reads (an empty database file is left as it is); a failure is reported
//    and false returned. Otherwise the window made by makeWindow is shown,
//    deleted when closed, and its closing ends the event loop the caller
//    runs.
#pragma once
#include <QDialog>
#include <functional>

namespace InquiryMain {

bool Start(const std::function<QDialog*()>& makeWindow);

}  // namespace InquiryMain
