/*
 * Implements the file helpers on POSIX systems with raw descriptors and errno. ReadWholeFile reads
 * a regular file in 64 KiB blocks up to a size limit. WriteFileAtomically writes a FIFO or
 * character device directly. It handles any other target through a temporary file that is written,
 * synced and renamed over the resolved target, and each failing step removes the temporary file
 * before EOSError is raised. The remaining helpers wrap single system calls.
 */
#include "util/fileutil.h"

#include "util/sysutil.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes until every byte is out, continuing after a short write and retrying on EINTR; on failure
// it closes fd and removes tmp itself, so the caller must not do so again.
void WriteAll(int fd, const std::string& data, const std::string& context, const std::string& tmp)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw EOSError(err, context);
        }
        done += static_cast<size_t>(n);
    }
}


} // namespace

void IgnoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

int OpenForAppend(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void SyncData(int fd)
{
    ::fdatasync(fd);
}

std::string FileKindText(unsigned mode)
{
    if (S_ISDIR(mode))
        return "папка";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "устройство";
    if (S_ISFIFO(mode))
        return "канал (FIFO)";
    if (S_ISSOCK(mode))
        return "сокет";
    if (S_ISREG(mode))
        return "файл";
    return "не обычный файл";
}

std::string ReadWholeFile(const std::string& path, uint64_t maxBytes)
{
    // Non-blocking, so that opening a FIFO cannot wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw EOSError(errno, "Не удалось открыть файл " + path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw EOSError(err, "Не удалось открыть файл " + path);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Exception(Format("Не удалось открыть файл %s: это %s, а не обычный файл", path.c_str(),
                               FileKindText(st.st_mode).c_str()));
    }
    // Closes fd and returns the exception for the caller to throw, so both size checks leave no
    // descriptor open.
    auto tooLarge = [&] {
        ::close(fd);
        return Exception(
            Format("Файл %s больше %llu байт", path.c_str(), static_cast<unsigned long long>(maxBytes)));
    };
    // The size from fstat is checked first, so an oversized file is refused before any read; the
    // default limit is 64 MiB.
    if (static_cast<uint64_t>(st.st_size) > maxBytes)
        throw tooLarge();
    std::string content;
    content.reserve(static_cast<size_t>(st.st_size));
    for (;;) {
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw EOSError(err, "Не удалось прочитать файл " + path);
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (content.size() + static_cast<uint64_t>(n) > maxBytes)
            throw tooLarge();
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

namespace {

// A FIFO or a device takes the data as it is: nothing to replace.
void WriteIntoSpecial(const std::string& path, const std::string& data, const std::string& context)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw EOSError(errno, context);
    // Unlike WriteAll, this loop does not retry on EINTR: a write that a signal interrupts fails.
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw EOSError(err, context);
        }
        done += static_cast<size_t>(n);
    }
    // An interrupted close is taken as done; any other close error is raised.
    if (::close(fd) != 0 && errno != EINTR)
        throw EOSError(errno, context);
}

} // namespace

void WriteFileAtomically(const std::string& path, const std::string& data)
{
    const std::string context = "Не удалось записать файл " + path;
    std::string target = path;
    struct stat st {};
    // stat follows symbolic links, so a link to a FIFO or device is written through directly;
    // exists is false for any path that stat cannot reach.
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        WriteIntoSpecial(path, data, context);
        return;
    }
    if (exists && !S_ISREG(st.st_mode))
        throw Exception(Format("Не удалось записать файл %s: это %s, а не обычный файл", path.c_str(),
                               FileKindText(st.st_mode).c_str()));
    if (exists) {
        // A file the user may not write (or one marked read-only for
        // everybody, which even the superuser's save respects) is not
        // replaced behind its back.
        if (::access(path.c_str(), W_OK) != 0)
            throw EOSError(errno, context);
        if ((st.st_mode & 0222) == 0)
            throw EOSError(EACCES, context);
        // Replace what a link points at, not the link.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            // When realpath fails, target stays the given path.
            target = real;
            std::free(real);
        }
    }
    static std::atomic<unsigned> counter{0};
    // The temporary file sits beside the target so that rename stays within one file system; the
    // pid and the counter keep names apart, such as conf.ini.4321.0.tmp and then
    // conf.ini.4321.1.tmp, and O_EXCL refuses a leftover file of the same name.
    const std::string tmp = Format("%s.%d.%u.tmp", target.c_str(), static_cast<int>(::getpid()), counter++);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw EOSError(errno, context);
    // The old file's mode bits are copied, set-id and sticky bits included, and a failed fchmod is
    // ignored; a new file gets 0666 less the umask.
    if (exists)
        (void)::fchmod(fd, st.st_mode & 07777);
    WriteAll(fd, data, context, tmp);
    // The data is synced before the rename, so the name never points at data that has not yet
    // reached the disk.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        throw EOSError(err, context);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw EOSError(err, context);
    }
    // rename replaces the target in one step; when it fails, the old file is untouched and only
    // the temporary file is removed.
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw EOSError(err, context);
    }
}

