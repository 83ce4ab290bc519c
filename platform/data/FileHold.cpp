#include "platform/data/FileHold.h"

#include <QFile>
#include <QList>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

FileIdentity FileIdentity::Of(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

namespace FileHold {

namespace {

// /proc/locks, a lock a line:
//   "1: POSIX  ADVISORY  READ 15258 fe:00:10952836 128 128"
// (a blocked request has "->" after the number). The file is
// major:minor:inode, the device numbers in hex. Every lock of the machine
// is there: read only where the descriptors do not tell their locks.
bool HoldsLockByList(const FileIdentity& file) {
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly)) return true;
    const QByteArray me = QByteArray::number(static_cast<qint64>(::getpid()));
    const QByteArray id = QByteArray::number(major(file.device), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(minor(file.device), 16).rightJustified(2, '0') + ':' +
                          QByteArray::number(file.inode);
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f.value(1) == "->") continue;
        if (f[4] == me && f[5] == id) return true;
    }
    return false;
}

// Whether the locks taken through a descriptor of this program are listed
// with it ("lock:" lines of /proc/self/fdinfo/N); -1 when that cannot be
// read.
int ShowsLock(int fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    const int info = ::open(path, O_RDONLY | O_CLOEXEC);
    if (info < 0) return -1;
    // "pos:", "flags:", "mnt_id:", "ino:" and then the locks, one a line.
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(info, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(info);
    return text.find("\nlock:") != std::string::npos || text.rfind("lock:", 0) == 0 ? 1 : 0;
}

// Whether this system lists a descriptor's locks with it: asked once, on a
// file of its own that nothing else holds.
bool DescriptorsShowLocks() {
    static const bool shown = [] {
        FILE* probe = std::tmpfile();
        if (!probe) return false;
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        const bool ok = ::fcntl(fileno(probe), F_SETLK, &fl) == 0 && ShowsLock(fileno(probe)) == 1;
        std::fclose(probe);
        return ok;
    }();
    return shown;
}

}  // namespace

// The program's descriptors of the file are found among all of its own
// (/proc/self/fd, each asked with fstat: nothing opened or closed on the
// file); SQLite takes its locks through one of them and the system lists
// them with it. A lock given up (a descriptor of the file closed anywhere
// in the program) leaves none listed.
bool HoldsLock(const FileIdentity& file) {
    if (!DescriptorsShowLocks()) return HoldsLockByList(file);
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return true;
    bool held = false;
    while (!held) {
        const dirent* e = ::readdir(fds);
        if (!e) break;
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != 0 || fd == ::dirfd(fds)) continue;
        struct stat st;
        if (::fstat(static_cast<int>(fd), &st) != 0 || static_cast<quint64>(st.st_ino) != file.inode ||
            static_cast<quint64>(st.st_dev) != file.device)
            continue;
        held = ShowsLock(static_cast<int>(fd)) != 0;
    }
    ::closedir(fds);
    return held;
}

namespace {
// Asks the system whether a write lock on the whole file would clash with
// a lock of another process. The descriptor is opened only in a program
// that holds no lock on the file itself (closing it gives up this
// process's locks on the file).
bool LockedByAnother(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    const bool held = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}
}  // namespace

bool HeldByAnother(const QString& path) { return LockedByAnother(path) || LockedByAnother(path + "-shm"); }

}  // namespace FileHold
