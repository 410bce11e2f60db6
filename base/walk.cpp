#include "base/walk.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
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

// One directory of the walk: its sorted names, the next one to visit, the
// length of the path prefix ("dir/", "/" or nothing for ".") its entries share,
// its identity when first entered, and its descriptor, -1 while closed to spare
// descriptors.
struct Level {
    std::vector<std::string> names;
    size_t next = 0;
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
    // Most directory descriptors kept open, the root's included.
    size_t window;
};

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

// Opens name in the directory parentFd, only if it is still the directory
// whose identity was recorded: never through a link, never another directory
// swapped in since, so nothing outside the tree is read under its paths.
ErrorOr<int> openDirectory(int parentFd, const char* name, std::string_view path, dev_t dev, ino_t ino)
{
    int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// Reads all names of the directory open at fd but "." and "..", sorted by
// bytes. fd stays open: the directory is read through a duplicate.
ErrorOr<void> readNames(int fd, const std::string& dir, std::vector<std::string>& names)
{
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* d = copy < 0 ? nullptr : fdopendir(copy);
    if (d == nullptr) {
        ErrorOr<void> error = sysError("open", dir, errno);
        if (copy >= 0) {
            close(copy);
        }
        return error;
    }
    ErrorOr<void> result;
    for (;;) {
        errno = 0;
        dirent* e = readdir(d);
        if (e == nullptr) {
            if (errno != 0) {
                result = errorf("readdirent: %s", errnoText(errno));
            }
            break;
        }
        std::string_view name(e->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return result;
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
        close(walk.levels[first].fd);
        walk.levels[first].fd = -1;
    }
}

void leaveLevel(Walk& walk)
{
    if (walk.levels.back().fd >= 0) {
        close(walk.levels.back().fd);
    }
    walk.levels.pop_back();
}

// Reads the directory open at fd, met as entry, and reports it; on success
// its names become the next level and the path the prefix of its entries.
void enterDirectory(Walk& walk, int fd, const WalkEntry& entry, const struct stat& status)
{
    std::vector<std::string> names;
    if (ErrorOr<void> read = readNames(fd, walk.path, names); read.isError()) {
        close(fd);
        walk.visit(entry, read.error());
        return;
    }
    walk.visit(entry, &status);
    if (walk.path == ".") {
        walk.path.clear();
    } else if (walk.path != "/") {
        walk.path += '/';
    }
    walk.levels.push_back(Level{std::move(names), 0, walk.path.size(), status.st_dev, status.st_ino, fd});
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
        const std::string& name = parent.names[parent.next - 1];
        Level& level = walk.levels[i];
        std::string_view path(walk.path.data(), level.prefixLength - 1);
        ErrorOr<int> fd = openDirectory(parent.fd, name.c_str(), path, level.dev, level.ino);
        if (fd.isError()) {
            walk.visit(WalkEntry{std::string(path), parent.fd, name.c_str()}, fd.error());
            while (walk.levels.size() > i) {
                leaveLevel(walk);
            }
            return;
        }
        level.fd = fd.value();
        spareDescriptors(walk, i);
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
    Walk walk{visit, cleanPath(root), {}, descriptorWindow()};
    const WalkEntry rootEntry{walk.path, AT_FDCWD, walk.path.c_str()};
    int fd = open(walk.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0) {
        visit(rootEntry, sysError("open", walk.path, errno));
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    enterDirectory(walk, fd, rootEntry, st);
    while (!walk.levels.empty()) {
        Level& level = walk.levels.back();
        if (level.next == level.names.size()) {
            leaveLevel(walk);
            continue;
        }
        if (level.fd < 0) {
            reopenLevel(walk);
            continue;
        }
        walk.path.resize(level.prefixLength);
        const std::string& name = level.names[level.next++];
        walk.path += name;
        const WalkEntry entry{walk.path, level.fd, name.c_str()};
        if (fstatat(level.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            visit(entry, sysError("lstat", walk.path, errno));
        } else if (!S_ISDIR(st.st_mode)) {
            visit(entry, &st);
        } else if (ErrorOr<int> child = openDirectory(level.fd, name.c_str(), walk.path, st.st_dev, st.st_ino);
                   child.isError()) {
            visit(entry, child.error());
        } else {
            // Last use of level and name: entering may move the levels.
            enterDirectory(walk, child.value(), entry, st);
        }
    }
}

} // namespace base
