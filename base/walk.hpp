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

// Called for every path met with its status, or with the error when the status
// query failed or the directory could not be read. The walk always goes on.
using WalkVisitor = std::function<void(const std::string& path, const ErrorOr<const struct stat*>& status)>;

// Walks the tree rooted at root. Whether the root is walked goes by its status
// as typed (a link to a directory, typed without a trailing slash, is reported
// as the link); from there on the root is its cleaned path, which every path
// reported starts with and through which every directory is read. A directory
// is reported before its entries; the names of one directory are read and
// sorted before any is visited. The walk's memory is on the heap, whatever the depth.
void walkTree(const std::string& root, const WalkVisitor& visit);

} // namespace base
