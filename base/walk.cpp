#include "base/walk.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "base/format.hpp"

namespace base {

std::string cleanPath(std::string_view path)
{
    if (path.empty()) {
        return ".";
    }
    const bool rooted = path[0] == '/';
    std::string out;
    out.reserve(path.size());
    if (rooted) {
        out += '/';
    }
    // Length of out that ".." may not remove: the root, or leading ".." elements.
    size_t floor = out.size();
    size_t i = rooted ? 1 : 0;
    while (i < path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view elem = path.substr(i, end - i);
        i = end + 1;
        if (elem.empty() || elem == ".") {
            continue;
        }
        if (elem == "..") {
            if (out.size() > floor) {
                // Drop the last element and the slash before it.
                size_t cut = out.find_last_of('/');
                cut = (cut == std::string::npos || cut < floor) ? floor : cut;
                out.resize(cut);
            } else if (!rooted) {
                if (!out.empty()) {
                    out += '/';
                }
                out += "..";
                floor = out.size();
            }
            continue;
        }
        if (out.size() > (rooted ? 1u : 0u)) {
            out += '/';
        }
        out += elem;
    }
    if (out.empty()) {
        return ".";
    }
    return out;
}

namespace {

// Names stacked in blocks that never move once allocated: a directory of
// many names costs little more than the names, never two copies at once, as
// growing one array would. Blocks stay for reuse when the stack shrinks.
class NameStack {
public:
    static constexpr size_t blockShift = 16;
    static constexpr size_t blockSize = size_t{1} << blockShift;

    size_t size() const { return end_; }
    void truncate(size_t position) { end_ = position; }
    const char* at(size_t position) const
    {
        return blocks_[position >> blockShift].get() + (position & (blockSize - 1));
    }
    // Stacks the type byte and then the name with its NUL (size bytes, at most
    // 256, so one always fits in a block); a name never straddles two blocks.
    // Returns where the type byte went.
    size_t push(char type, const char* name, size_t size)
    {
        if ((end_ & (blockSize - 1)) + size + 1 > blockSize) {
            end_ = ((end_ >> blockShift) + 1) << blockShift;
        }
        if ((end_ >> blockShift) == blocks_.size()) {
            blocks_.emplace_back(new char[blockSize]);
        }
        char* to = blocks_[end_ >> blockShift].get() + (end_ & (blockSize - 1));
        to[0] = type;
        std::memcpy(to + 1, name, size);
        const size_t position = end_;
        end_ += size + 1;
        return position;
    }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t end_ = 0;
};

// One directory of the walk: where its sorted names lie in the walk's stacks,
// the next one to visit, the length of the path prefix ("dir/", "/" or nothing
// for ".") its entries share, its identity when first entered, and its
// descriptor, -1 while closed to spare descriptors.
struct Level {
    size_t namesBase = 0; // its names' bytes start here in Walk::names
    size_t first = 0;     // its first name's index in Walk::offsets
    size_t next = 0;      // the next one to visit
    size_t end = 0;       // one past its last
    size_t prefixLength = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    int fd = -1;
};

struct Walk {
    const WalkVisitor& visit;
    std::string path;
    // The levels live on the heap, not in recursive frames: a deep tree must
    // not outgrow a small stack.
    std::vector<Level> levels;
    // Every level's names, one stack for all, a level's above its parent's:
    // each name is its type from the directory (a DT_ value) and its bytes
    // ending in a NUL. offsets holds, per level and in sorted order, where each
    // name starts from its level's namesBase. No allocation per name or per
    // directory once the stacks have grown.
    NameStack names;
    std::vector<uint32_t> offsets;
    // Most directory descriptors kept open, the root's included.
    size_t window;
    // Levels whose descriptor was given up and that still have names to
    // visit: while there are any, the way back up to them is kept open.
    size_t closedWithNamesLeft = 0;
};

bool hasNamesLeft(const Level& level)
{
    return level.next != level.end;
}

// A name of a level by its index in Walk::offsets; its type is the byte before.
// Valid until names are next read: the stack may move.
const char* nameAt(const Walk& walk, const Level& level, size_t index)
{
    return walk.names.at(level.namesBase + walk.offsets[index]) + 1;
}

// A quarter of the process's descriptors, at most 16 and at least 2 (the
// root's and the current directory's): what is left serves the files read and
// whatever the caller holds, however deep the tree.
size_t descriptorWindow()
{
    struct rlimit limit;
    rlim_t count = 64;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < count) {
        count = limit.rlim_cur;
    }
    return count < 8 ? 2 : count / 4;
}

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens name in the directory parentFd, only if it is still the directory
// whose identity was recorded: never through a link, never another directory
// swapped in since, so nothing outside the tree is read under its paths.
ErrorOr<int> openDirectory(int parentFd, const char* name, std::string_view path, dev_t dev, ino_t ino)
{
    int fd = openat(parentFd, name, directoryFlags);
    if (fd < 0 && errno != ENOTDIR && errno != ELOOP) {
        return sysError("open", path, errno);
    }
    struct stat st;
    if (fd >= 0) {
        if (fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino) {
            return fd;
        }
        close(fd);
    }
    // A link, a file or another directory where the directory was.
    return errorf("open %s: directory changed during the walk", path);
}

// The kernel's directory record (linux_dirent64): the same on every
// architecture, and not what either C library's readdir hands out.
constexpr size_t recordLengthAt = 16;
constexpr size_t recordTypeAt = 18;
constexpr size_t recordNameAt = 19;

// Reads the names of the directory open at fd, but "." and "..", onto the
// walk's stacks, sorted by bytes. The directory is read in chunks of a buffer
// shared by every directory, not with a DIR of the C library's: that costs a
// duplicate descriptor and an allocation per directory, and musl reads 2 KiB
// at a time.
ErrorOr<void> readNames(Walk& walk, int fd, size_t namesBase)
{
    alignas(8) static char buffer[8192];
    const size_t first = walk.offsets.size();
    for (;;) {
        long count = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (count < 0) {
            return errorf("readdirent: %s", errnoText(errno));
        }
        if (count == 0) {
            break;
        }
        for (size_t at = 0; at < static_cast<size_t>(count);) {
            const char* record = buffer + at;
            uint16_t length;
            std::memcpy(&length, record + recordLengthAt, sizeof length);
            at += length;
            const char* name = record + recordNameAt;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            const size_t offset = walk.names.push(record[recordTypeAt], name, std::strlen(name) + 1) - namesBase;
            if (offset > UINT32_MAX) {
                return errorf("readdirent: %s", errnoText(EOVERFLOW));
            }
            walk.offsets.push_back(static_cast<uint32_t>(offset));
        }
    }
    // strcmp orders by unsigned bytes, as std::string does.
    const NameStack& names = walk.names;
    std::sort(walk.offsets.begin() + static_cast<ptrdiff_t>(first), walk.offsets.end(), [&](uint32_t a, uint32_t b) {
        return std::strcmp(names.at(namesBase + a) + 1, names.at(namesBase + b) + 1) < 0;
    });
    return {};
}

// Closes the shallowest descriptor but the root's once more than the window
// are open: those open are the root's and a run of the deepest levels, ending
// at top.
void spareDescriptors(Walk& walk, size_t top)
{
    size_t first = top;
    while (first > 1 && walk.levels[first - 1].fd >= 0) {
        first--;
    }
    if (top - first + 2 > walk.window) {
        Level& level = walk.levels[first];
        close(level.fd);
        level.fd = -1;
        walk.closedWithNamesLeft += hasNamesLeft(level);
    }
}

// Steps back up from the last level. A parent whose descriptor was given up is
// opened as ".." of the level left, at a cost that does not grow with the
// depth, and kept only if it is the directory recorded when it was entered:
// otherwise (the level was moved elsewhere meanwhile) it stays closed, and
// reopenLevel looks for it by name from the nearest open ancestor. Not needed
// when no level above has names left, as at the bottom of a chain.
void leaveLevel(Walk& walk)
{
    const Level& level = walk.levels.back();
    if (level.fd >= 0) {
        if (walk.levels.size() > 1 && walk.closedWithNamesLeft > 0) {
            Level& parent = walk.levels[walk.levels.size() - 2];
            if (parent.fd < 0) {
                int fd = openat(level.fd, "..", directoryFlags);
                struct stat st;
                if (fd >= 0 && fstat(fd, &st) == 0 && st.st_dev == parent.dev && st.st_ino == parent.ino) {
                    parent.fd = fd;
                    walk.closedWithNamesLeft -= hasNamesLeft(parent);
                } else if (fd >= 0) {
                    close(fd);
                }
            }
        }
        close(level.fd);
    } else {
        walk.closedWithNamesLeft -= hasNamesLeft(level);
    }
    walk.names.truncate(level.namesBase);
    walk.offsets.resize(level.first);
    walk.levels.pop_back();
}

// Reads the directory open at fd, just met, and reports it with its status;
// on success its names become the next level and the path the prefix of its
// entries. The entry is the root, or the name the last level is at.
void enterDirectory(Walk& walk, int fd, const struct stat& status)
{
    const size_t namesBase = walk.names.size();
    const size_t first = walk.offsets.size();
    ErrorOr<void> read = readNames(walk, fd, namesBase);
    // Only now, after the stacks may have moved, the entry's name.
    const WalkEntry entry = walk.levels.empty()
                                ? WalkEntry{walk.path, AT_FDCWD, walk.path.c_str()}
                                : WalkEntry{walk.path, walk.levels.back().fd,
                                            nameAt(walk, walk.levels.back(), walk.levels.back().next - 1)};
    if (read.isError()) {
        close(fd);
        walk.names.truncate(namesBase);
        walk.offsets.resize(first);
        walk.visit(entry, read.error());
        return;
    }
    walk.visit(entry, &status);
    if (walk.path == ".") {
        walk.path.clear();
    } else if (walk.path != "/") {
        walk.path += '/';
    }
    walk.levels.push_back(Level{namesBase, first, first, walk.offsets.size(), walk.path.size(), status.st_dev, status.st_ino, fd});
    spareDescriptors(walk, walk.levels.size() - 1);
}

// Reopens the last level's directory, closed to spare descriptors, from its
// nearest open ancestor one name at a time, each checked against the identity
// recorded when it was entered. A directory that fails is reported, and the
// walk leaves it.
void reopenLevel(Walk& walk)
{
    size_t top = walk.levels.size() - 1;
    size_t i = top;
    while (walk.levels[i].fd < 0) {
        i--; // the root's stays open
    }
    for (i++; i <= top; i++) {
        const Level& parent = walk.levels[i - 1];
        const char* name = nameAt(walk, parent, parent.next - 1);
        Level& level = walk.levels[i];
        std::string_view path(walk.path.data(), level.prefixLength - 1);
        ErrorOr<int> fd = openDirectory(parent.fd, name, path, level.dev, level.ino);
        if (fd.isError()) {
            walk.visit(WalkEntry{std::string(path), parent.fd, name}, fd.error());
            while (walk.levels.size() > i) {
                leaveLevel(walk);
            }
            return;
        }
        level.fd = fd.value();
        walk.closedWithNamesLeft -= hasNamesLeft(level);
        spareDescriptors(walk, i);
    }
}

// Visits the last level's next entry. One the directory lists as a directory
// is opened at once (never through a link, as ever) and its status read from
// the descriptor, which spares a status query by name; any other, or one that
// does not open so, is queried by name first.
void visitNext(Walk& walk)
{
    Level& level = walk.levels.back();
    const size_t index = level.next++;
    const char* name = nameAt(walk, level, index);
    walk.path.resize(level.prefixLength);
    walk.path += name;
    struct stat st;
    if (static_cast<unsigned char>(name[-1]) == DT_DIR) {
        int fd = openat(level.fd, name, directoryFlags);
        if (fd >= 0 && fstat(fd, &st) == 0) {
            enterDirectory(walk, fd, st);
            return;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    const WalkEntry entry{walk.path, level.fd, name};
    if (fstatat(level.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        walk.visit(entry, sysError("lstat", walk.path, errno));
    } else if (!S_ISDIR(st.st_mode)) {
        walk.visit(entry, &st);
    } else if (ErrorOr<int> child = openDirectory(level.fd, name, walk.path, st.st_dev, st.st_ino);
               child.isError()) {
        walk.visit(entry, child.error());
    } else {
        enterDirectory(walk, child.value(), st);
    }
}

} // namespace

void walkTree(const std::string& root, const WalkVisitor& visit)
{
    struct stat st;
    if (lstat(root.c_str(), &st) != 0) {
        visit(WalkEntry{root, AT_FDCWD, root.c_str()}, sysError("lstat", root, errno));
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        visit(WalkEntry{root, AT_FDCWD, root.c_str()}, &st);
        return;
    }
    // The root is opened through the cleaned path that the entries are
    // reported under: after a symbolic link, "link/../d" is not the "d" that
    // the cleaned path names, and each reported path must lead to what was
    // read. A link there is followed, as it was typed.
    Walk walk{visit, cleanPath(root), {}, {}, {}, descriptorWindow()};
    int fd = open(walk.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0) {
        visit(WalkEntry{walk.path, AT_FDCWD, walk.path.c_str()}, sysError("open", walk.path, errno));
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    enterDirectory(walk, fd, st);
    while (!walk.levels.empty()) {
        const Level& level = walk.levels.back();
        if (level.next == level.end) {
            leaveLevel(walk);
        } else if (level.fd < 0) {
            reopenLevel(walk);
        } else {
            visitNext(walk);
        }
    }
}

} // namespace base
