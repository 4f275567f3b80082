#include "os/linux/rooted_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace varnok::os::linuxdev {
namespace {

constexpr unsigned kScsiGenericMajor = 21;  // the sg driver's fixed device number

std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISREG(mode)) return "a regular file";
    return "of an unknown kind";
}

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

}  // namespace

RootedTree::RootedTree(const std::string& root, Notice notice)
    : m_root(root), m_resolvedRoot(realPath(root).value_or(std::string())), m_notice(std::move(notice)) {}

void RootedTree::tell(const std::string& text) const {
    if (m_notice) m_notice(text);
}

bool RootedTree::inside(const std::string& resolved) const {
    if (m_resolvedRoot.empty()) return false;
    if (m_resolvedRoot == "/") return true;
    return resolved.compare(0, m_resolvedRoot.size(), m_resolvedRoot) == 0 &&
           (resolved.size() == m_resolvedRoot.size() || resolved[m_resolvedRoot.size()] == '/');
}

std::optional<std::string> RootedTree::resolve(const std::string& path) const {
    const std::optional<std::string> resolved = realPath(path);
    if (!resolved) return std::nullopt;  // not there, or a loop of links
    if (!inside(*resolved)) {
        tell(path + " leads to " + *resolved + ", outside " + m_root + "; taken as absent");
        return std::nullopt;
    }
    return resolved;
}

bool RootedTree::isDirectory(const std::string& path) const {
    const std::optional<std::string> resolved = resolve(path);
    struct stat info;
    return resolved && ::stat(resolved->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> RootedTree::names(const std::string& directory) const {
    std::vector<std::string> found;
    const std::optional<std::string> resolved = resolve(directory);
    if (!resolved) return found;
    // O_DIRECTORY: a FIFO or a device in the place of a directory is not opened.
    Descriptor fd(::open(resolved->c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        struct stat info;
        if (errno == ENOTDIR && ::lstat(resolved->c_str(), &info) == 0)
            tell(directory + " is " + kindOf(info.st_mode) + ", not a directory; taken as absent");
        return found;
    }
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) return found;
    fd.release();
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') found.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<Bytes> RootedTree::read(const std::string& path, std::size_t cap) const {
    const std::optional<std::string> resolved = resolve(path);
    if (!resolved) return std::nullopt;
    // Its kind is looked at before it is opened (a socket does not open,
    // a device may act on being opened) and again after, for an entry
    // swapped in between; the open does not block, as it would on a FIFO.
    struct stat info;
    if (::stat(resolved->c_str(), &info) != 0) return std::nullopt;
    if (!S_ISREG(info.st_mode)) {
        tell(path + " is " + kindOf(info.st_mode) + ", not an attribute file; taken as absent");
        return std::nullopt;
    }
    Descriptor fd(::open(resolved->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // One byte more than the cap tells a file that is too long.
    Bytes bytes(cap + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > cap) {
        tell(path + " holds more than " + std::to_string(cap) + " bytes; taken as absent");
        return std::nullopt;
    }
    bytes.resize(filled);
    return bytes;
}

std::optional<std::string> RootedTree::linkName(const std::string& path) const {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    const std::string text(target, static_cast<std::size_t>(length));
    // Where the link leads, from the resolved place of the link itself.
    const std::filesystem::path link(path);
    const std::optional<std::string> directory = realPath(link.parent_path().string());
    if (!directory) return std::nullopt;
    std::error_code failed;
    const std::filesystem::path leadsTo =
        std::filesystem::weakly_canonical(std::filesystem::path(*directory) / text, failed);
    if (failed) return std::nullopt;
    if (!inside(leadsTo.string())) {
        tell(path + " leads to " + leadsTo.string() + ", outside " + m_root + "; taken as absent");
        return std::nullopt;
    }
    return text.substr(text.find_last_of('/') + 1);
}

int RootedTree::openScsiGeneric(const std::string& path) const {
    const std::optional<std::string> resolved = resolve(path);
    if (!resolved) {
        errno = ENOENT;
        return -1;
    }
    // Looked at before it is opened (opening another driver's node may make
    // it act), and again after, for a node swapped in between.
    const auto isScsiGeneric = [](const struct stat& info) {
        return S_ISCHR(info.st_mode) && major(info.st_rdev) == kScsiGenericMajor;
    };
    struct stat info;
    if (::stat(resolved->c_str(), &info) != 0) return -1;
    if (!isScsiGeneric(info)) {
        tell(path + " is " + kindOf(info.st_mode) + ", not a SCSI generic node; taken as absent");
        errno = ENOENT;
        return -1;
    }
    Descriptor fd(::open(resolved->c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (fd.get() < 0) return -1;
    if (::fstat(fd.get(), &info) != 0 || !isScsiGeneric(info)) {
        errno = ENOENT;
        return -1;
    }
    return fd.release();
}

}  // namespace varnok::os::linuxdev
