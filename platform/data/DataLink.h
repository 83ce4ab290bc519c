// DataLink: what the data-link file "DB.udl" names: a database file, or a
// database of a PostgreSQL server (DBAccess::Connect() reads it).
//
// What callers rely on:
//  - The file is UTF-8 text (with or without a byte-order mark) or UTF-16
//    with a byte-order mark. Lines starting with "[" or ";" are ignored;
//    the others hold key=value pairs separated by ";", the keys without
//    regard to case: Provider (SQLite..., PostgreSQL...), Data Source,
//    Initial Catalog, User ID, Password. A value enclosed in double or
//    single quotes is taken as it stands between them: it may hold ";",
//    "=" and blanks, and its own quote written twice.
//  - Data Source of a server: host, or host:port; an IPv6 address alone
//    (::1) or in brackets ([::1]:5432). A relative file is relative to the
//    folder of the data-link file.
//  - What is wrong is named, with the file: it cannot be read, it is no
//    UTF-8 or UTF-16 text, a key is given twice, a quote is not closed, the
//    provider is unknown, Data Source (or a server's Initial Catalog) is
//    missing, a port is no number from 1 to 65535.
#pragma once
#include "platform/data/PostgresEngine.h"

#include <QString>

struct DataLink {
    bool server = false;
    QString file;
    PostgresTarget target;
};

// False with *error set when the file names no database.
bool ReadDataLink(const QString& path, DataLink* link, QString* error);
