// FileLists: every list of files the program shows tells the files apart
// by their names alone.
//
// Qt's own way reads the beginning of each file it lists to tell its type.
// In the folder of the database that opens and closes the database files
// through descriptors of their own, and closing any descriptor of a file
// gives up every lock the program holds on it: other programs would then
// take this one's database for closed and, the last of them ending, take
// its write-ahead log away.
//
// What callers rely on, once GuardFileLists() ran (AppInfo::InitApplication
// runs it; it may be called again):
//  - every file dialog of the program, whoever opens it (Qt's print dialog
//    and the file dialog its "..." opens included), is Qt's own, never the
//    desktop's, and lists files by name before it lists any;
//  - every file-name completion in a window lists by name from the moment
//    the window is first shown.
#pragma once

void GuardFileLists();
