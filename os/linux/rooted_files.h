// The files of a tree given by its root (a sysfs tree, a device directory),
// read as a tree the machine may have made hostile: every link is resolved,
// and an entry whose resolution leaves the root is taken as absent (the
// kernel's own links between places inside the tree resolve inside it);
// attribute files must be regular files and are read with a cap; a device
// node must be a SCSI generic node; nothing is opened blocking. Each entry
// passed over for such a reason is told once through the notice function, in
// a sentence naming it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnok::os::linuxdev {

typedef std::vector<std::uint8_t> Bytes;
typedef std::function<void(const std::string& text)> Notice;

class RootedTree {
public:
    RootedTree(const std::string& root, Notice notice);

    const std::string& root() const { return m_root; }

    // The entry's path with every link resolved, when it is there and stays
    // inside the root.
    std::optional<std::string> resolve(const std::string& path) const;
    // The names in a directory, sorted, those starting with a dot left out;
    // none when it is not a directory inside the root.
    std::vector<std::string> names(const std::string& directory) const;
    bool isDirectory(const std::string& path) const;
    // A regular file's bytes when it holds at most cap of them.
    std::optional<Bytes> read(const std::string& path, std::size_t cap) const;
    // The last part of a link's target ("sd" for a driver link), when the
    // target stays inside the root; the target itself need not be there.
    std::optional<std::string> linkName(const std::string& path) const;
    // A SCSI generic node opened for reading and writing, non-blocking: its
    // descriptor, or -1 with errno set (ENOENT for an entry passed over).
    int openScsiGeneric(const std::string& path) const;

    void tell(const std::string& text) const;

private:
    bool inside(const std::string& resolved) const;

    std::string m_root;
    std::string m_resolvedRoot;  // empty when the root is not there
    Notice m_notice;
};

}  // namespace varnok::os::linuxdev
