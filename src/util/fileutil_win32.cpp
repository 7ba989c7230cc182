// The Windows side of fileutil.h: the C runtime's wide-character file calls
// (UTF-8 names converted to UTF-16) and MoveFileExW, which replaces an
// existing file in one step where rename() would fail.
#include "util/fileutil.h"

#include "util/sysutil.h"
#include "winutil.h"
#include "zt_windows.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

namespace {

int OpenWide(const std::string& path, int flags, int mode = _S_IREAD | _S_IWRITE)
{
    int fd = -1;
    const errno_t error = _wsopen_s(&fd, Widen(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, mode);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return fd;
}

// errno of a failed Win32 file call, for EOSError.
int ErrnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        return EIO;
    }
}

} // namespace

void IgnoreFileSizeSignal()
{
    // Windows has no file size signal: a write past a limit fails as any
    // other.
}

int OpenForAppend(const std::string& path)
{
    return OpenWide(path, _O_WRONLY | _O_CREAT | _O_APPEND);
}

void SyncData(int fd)
{
    _commit(fd);
}

std::string FileKindText(unsigned mode)
{
    if (S_ISDIR(mode))
        return "папка";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "устройство";
    if (S_ISFIFO(mode))
        return "канал (FIFO)";
    if (S_ISREG(mode))
        return "файл";
    return "не обычный файл";
}

std::string ReadWholeFile(const std::string& path, uint64_t maxBytes)
{
    struct _stat64 st {};
    if (_wstat64(Widen(path).c_str(), &st) != 0)
        throw EOSError(errno, "Не удалось открыть файл " + path);
    if (!S_ISREG(st.st_mode))
        throw Exception(Format("Не удалось открыть файл %s: это %s, а не обычный файл", path.c_str(),
                               FileKindText(st.st_mode).c_str()));
    const int fd = OpenWide(path, _O_RDONLY);
    if (fd < 0)
        throw EOSError(errno, "Не удалось открыть файл " + path);
    auto tooLarge = [&] {
        _close(fd);
        return Exception(
            Format("Файл %s больше %llu байт", path.c_str(), static_cast<unsigned long long>(maxBytes)));
    };
    if (static_cast<uint64_t>(st.st_size) > maxBytes)
        throw tooLarge();
    std::string content;
    content.reserve(static_cast<size_t>(st.st_size));
    for (;;) {
        char buffer[65536];
        const int n = _read(fd, buffer, sizeof buffer);
        if (n < 0) {
            const int err = errno;
            _close(fd);
            throw EOSError(err, "Не удалось прочитать файл " + path);
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (content.size() + static_cast<uint64_t>(n) > maxBytes)
            throw tooLarge();
        content.append(buffer, static_cast<size_t>(n));
    }
    _close(fd);
    return content;
}

void WriteFileAtomically(const std::string& path, const std::string& data)
{
    const std::string context = "Не удалось записать файл " + path;
    struct _stat64 st {};
    const bool exists = _wstat64(Widen(path).c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        throw Exception(Format("Не удалось записать файл %s: это %s, а не обычный файл", path.c_str(),
                               FileKindText(st.st_mode).c_str()));
    // A file the user may not write, or one marked read-only, is refused
    // before anything is written beside it.
    if (exists && (_waccess(Widen(path).c_str(), 2) != 0 || (st.st_mode & _S_IWRITE) == 0))
        throw EOSError(EACCES, context);
    static std::atomic<unsigned> counter{0};
    const std::string tmp =
        Format("%s.%lu.%u.tmp", path.c_str(), static_cast<unsigned long>(GetCurrentProcessId()), counter++);
    const int fd = OpenWide(tmp, _O_WRONLY | _O_CREAT | _O_EXCL);
    if (fd < 0)
        throw EOSError(errno, context);
    auto fail = [&](int err) {
        _close(fd);
        _wunlink(Widen(tmp).c_str());
        return EOSError(err, context);
    };
    size_t done = 0;
    while (done < data.size()) {
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(data.size() - done, 1u << 30));
        const int n = _write(fd, data.data() + done, chunk);
        if (n < 0)
            throw fail(errno);
        done += static_cast<size_t>(n);
    }
    if (_commit(fd) != 0)
        throw fail(errno);
    if (_close(fd) != 0) {
        const int err = errno;
        _wunlink(Widen(tmp).c_str());
        throw EOSError(err, context);
    }
    // Replaces the old file in one step and returns only when the new name
    // is on the disk.
    if (!MoveFileExW(Widen(tmp).c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const int err = ErrnoOf(GetLastError());
        _wunlink(Widen(tmp).c_str());
        throw EOSError(err, context);
    }
}
