#include "base/walk.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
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

// Reads all names of a directory but "." and "..", sorted by bytes.
static ErrorOr<void> readNames(const std::string& dir, std::vector<std::string>& names)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return sysError("open", dir, errno);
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

namespace {

// One directory of the walk: its sorted names, the next one to visit, and the
// length of the path prefix ("dir/", "/" or nothing for ".") its entries share.
struct Level {
    std::vector<std::string> names;
    size_t next = 0;
    size_t prefixLength = 0;
};

// Reads the directory at path and reports it; on success its names become the
// next level and path becomes the prefix of its entries.
void enterDirectory(std::string& path, const struct stat& status, std::vector<Level>& levels,
                    const WalkVisitor& visit)
{
    std::vector<std::string> names;
    if (ErrorOr<void> read = readNames(path, names); read.isError()) {
        visit(path, read.error());
        return;
    }
    visit(path, &status);
    if (path == ".") {
        path.clear();
    } else if (path != "/") {
        path += '/';
    }
    levels.push_back(Level{std::move(names), 0, path.size()});
}

} // namespace

void walkTree(const std::string& root, const WalkVisitor& visit)
{
    struct stat st;
    if (lstat(root.c_str(), &st) != 0) {
        visit(root, sysError("lstat", root, errno));
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        visit(root, &st);
        return;
    }
    // Everything is read through the cleaned path that the entries are
    // reported under: after a symbolic link, "link/../d" is not the "d" that
    // the cleaned path names, and each reported path must lead to what was read.
    std::string path = cleanPath(root);
    // The levels live on the heap, not in recursive frames: a deep tree must
    // not outgrow a small stack.
    std::vector<Level> levels;
    enterDirectory(path, st, levels, visit);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            levels.pop_back();
            continue;
        }
        path.resize(level.prefixLength);
        path += level.names[level.next++];
        if (lstat(path.c_str(), &st) != 0) {
            visit(path, sysError("lstat", path, errno));
        } else if (S_ISDIR(st.st_mode)) {
            enterDirectory(path, st, levels, visit);
        } else {
            visit(path, &st);
        }
    }
}

} // namespace base
