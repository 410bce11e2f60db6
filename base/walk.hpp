// Directory-tree walker: depth first, names sorted by bytes within each directory,
// symbolic links never followed to descend.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "base/error.hpp"

namespace base {

// Lexical cleaning: runs of slashes become one, "." elements go, ".." removes the
// name before it, ".." right after the root goes, no trailing slash but for "/",
// and an empty result is ".".
std::string cleanPath(std::string_view path);

// An entry as the walk met it: the path it is reported under, and the open
// directory it was found in (dirFd) with its name there. Open the entry with
// openat(dirFd, name, ...), not through the path, which may lead elsewhere by
// then. For a root that is not a directory: AT_FDCWD and the root as typed.
struct WalkEntry {
    const std::string& path;
    int dirFd;
    const char* name;
};

// Called for every entry met with its status, or with the error when the status
// query failed or the directory could not be read. The walk always goes on.
using WalkVisitor = std::function<void(const WalkEntry& entry, const ErrorOr<const struct stat*>& status)>;

// Walks the tree rooted at root. Whether the root is walked goes by its status
// as typed (a link to a directory, typed without a trailing slash, is reported
// as the link); from there on the root is its cleaned path, which every path
// reported starts with and through which the root directory is opened. A
// directory is reported before its entries; the names of one directory are
// read and sorted before any is visited. Below the root every directory is
// opened from its open parent, never through a link and only when it is the
// directory whose status was read; one that is replaced or moved while the
// walk is below it is walked on where it went while it can be reached there,
// through its descriptor or as ".." of the level below it (checked to be the
// directory entered), or else reported as "open path: directory changed during
// the walk", and left.
// The walk's memory is on the heap and its descriptors few, whatever the depth.
void walkTree(const std::string& root, const WalkVisitor& visit);

} // namespace base
