#include "cli/system.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/session.h"
#include "cli/sink_buffer.h"

namespace varnok::cli {
namespace {

std::string errnoText() { return std::strerror(errno); }

// What a regular file is not, for the message that refuses it.
const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

}  // namespace

void giveBackMemory(const char* from, const char* to) {
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

// Regular files only, and not larger than the limit: a FIFO would block, a
// device may never end, and a directory would read as an empty text.
std::string readInputFile(const std::string& path, const char* what) {
    const std::string named = std::string(what) + " " + path;
    if (path.empty())
        throw InputError(std::string("the path of the ") + what + " is empty");
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw InputError("cannot read " + named + ": " + std::strerror(errno));
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw InputError("cannot read " + named + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw InputError("cannot read " + named + ": it is " + fileKind(status.st_mode) + ", not a regular file");
    if (static_cast<std::uintmax_t>(status.st_size) > kInputFileLimit)
        throw InputError("cannot read " + named + ": larger than the limit of 256 MiB");
    // One byte more than the size, to see the end; a file that grew since
    // is read on up to the limit.
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (filled > kInputFileLimit)
                throw InputError("cannot read " + named + ": larger than the limit of 256 MiB");
            text.resize(std::min(text.size() * 2, kInputFileLimit + 1));
        }
        const ssize_t got = ::read(fd, &text[filled], text.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw InputError("cannot read " + named + ": " + std::strerror(errno));
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return text;
}

int openLogFile(const std::string& path) {
    // Non-blocking, so that a FIFO nobody reads is refused at once instead
    // of holding the run; a pipe with a reader, /dev/null and files are fine.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string replaceablePath(const std::string& path, const char* what) {
    const std::string named = std::string(what) + " " + path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        if (errno == ENOENT)
            return path;
        throw InputError("cannot write " + named + ": " + errnoText());
    }
    if (S_ISREG(link.st_mode))
        return path;
    if (!S_ISLNK(link.st_mode))
        throw InputError("cannot write " + named + ": it is " + fileKind(link.st_mode) + ", not a regular file");
    // A link: what it leads to (a descriptor's link in /proc too), which the
    // replacement then takes the place of.
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        throw InputError("cannot write " + named + ": it is a symbolic link that leads nowhere (" + errnoText() + ")");
    if (!S_ISREG(file.st_mode))
        throw InputError("cannot write " + named + ": it is a symbolic link to " + fileKind(file.st_mode) +
                         ", not a regular file");
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        throw InputError("cannot write " + named + ": it is a symbolic link that leads nowhere (" + errnoText() + ")");
    const std::string target = resolved;
    std::free(resolved);
    return target;
}

namespace {

// A temporary file of replaceFile older than this was left by a run that
// ended between creating and renaming it.
constexpr std::time_t kStaleTemporarySeconds = 10 * 60;

// Removes such leftovers: our exact name (".NAME." and mkstemp's six
// characters), regular files of our own user, old enough that no run still
// writes them.
void removeStaleTemporaries(const std::string& directory, const std::string& name) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return;
    const std::time_t now = std::time(nullptr);
    const std::string prefix = "." + name + ".";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string found = entry->d_name;
        if (found.size() != prefix.size() + 6 || found.compare(0, prefix.size(), prefix) != 0 ||
            !std::all_of(found.begin() + static_cast<std::ptrdiff_t>(prefix.size()), found.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), found.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || now - info.st_mtime < kStaleTemporarySeconds)
            continue;
        ::unlinkat(::dirfd(dir), found.c_str(), 0);
    }
    ::closedir(dir);
}

}  // namespace

void replaceFile(const std::string& directory, const std::string& name,
                 const std::function<void(std::ostream&)>& write) {
    removeStaleTemporaries(directory, name);
    std::string temporary = directory + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw std::runtime_error("cannot create a file in " + directory + ": " + errnoText());
    std::string failure;
    {
        int writeError = 0;
        SinkBuffer buffer([fd, &writeError](const char* data, std::size_t size) {
            while (size > 0) {
                const ssize_t n = ::write(fd, data, size);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    writeError = n < 0 ? errno : EIO;
                    return false;
                }
                data += n;
                size -= static_cast<std::size_t>(n);
            }
            return true;
        });
        std::ostream stream(&buffer);
        write(stream);
        stream.flush();
        if (buffer.failed())
            failure = "cannot write " + temporary + ": " + std::strerror(writeError);
    }
    // Readable by the exporter, whichever user it runs as.
    if (failure.empty() && ::fchmod(fd, 0644) != 0)
        failure = "cannot set the mode of " + temporary + ": " + errnoText();
    if (failure.empty() && ::fsync(fd) != 0)
        failure = "cannot flush " + temporary + ": " + errnoText();
    if (::close(fd) != 0 && failure.empty())
        failure = "cannot close " + temporary + ": " + errnoText();
    const std::string target = directory + "/" + name;
    struct stat existing {};
    if (failure.empty() && ::lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode))
        failure = "cannot replace " + target + ": it is " + fileKind(existing.st_mode) + ", not a regular file";
    if (failure.empty() && ::rename(temporary.c_str(), target.c_str()) != 0)
        failure = "cannot rename " + temporary + " to " + target + ": " + errnoText();
    if (!failure.empty()) {
        ::unlink(temporary.c_str());
        throw std::runtime_error(failure);
    }
}

bool reserveStandardStream(StandardStream stream) {
    const int fd = static_cast<int>(stream);
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
        return true;
    const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
    return false;
}

bool writeStandardStream(StandardStream stream, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t n = ::write(static_cast<int>(stream), data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool standardStreamIsTerminal(StandardStream stream) { return ::isatty(static_cast<int>(stream)) != 0; }

bool closeStandardStream(StandardStream stream, int& error) {
    // After EINTR the descriptor is closed all the same (Linux).
    if (::close(static_cast<int>(stream)) == 0 || errno == EINTR)
        return true;
    error = errno;
    return false;
}

bool stdoutIsColourTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

std::size_t stdoutColumns() {
    struct winsize size {};
    if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
}

std::string machineName() {
    char name[256] = "";
    if (::gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

}  // namespace varnok::cli
