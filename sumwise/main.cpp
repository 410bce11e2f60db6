// sumwise: makes and checks lists of file checksums.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/error.hpp"
#include "base/flags.hpp"
#include "base/format.hpp"
#include "base/line_reader.hpp"
#include "base/memory.hpp"
#include "base/output.hpp"
#include "base/walk.hpp"
#include "digest/digest.hpp"

using base::Error;
using base::ErrorOr;
using base::errorf;
using Hasher = digest::Digest;

namespace {

// Option values, written only by the option parser.
std::string alg;
bool chk = false;
base::FlagSet flags;
std::string programName = "sumwise";

void init()
{
    flags.addText(&alg, "a", "sha256", "algorithm to use");
    flags.addBool(&chk, "c", false, "read checksums from the file(s) and check them");
}

[[noreturn]] void usage()
{
    std::string text = base::format("usage: %s [OPTION]... [FILE]...\n%s\nAlgorithms supported:", programName,
                                    flags.defaults());
    for (const digest::Algorithm& a : digest::algorithms) {
        text += " ";
        text += a.name;
    }
    text += "\n";
    base::writeErr(text);
    exit(2);
}

std::unique_ptr<Hasher> NewHasher(std::string_view algo)
{
    const digest::Algorithm* algorithm = digest::findAlgorithm(algo);
    return algorithm != nullptr ? algorithm->make() : nullptr;
}

// Where a file to digest was named: operands and list entries are read
// whatever they are; an entry met in a walk only while it is still a file.
enum class Named { byUser, inWalk };

// What could block a reader forever: a named pipe, a socket, a device.
bool isSpecialFile(mode_t mode)
{
    return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

// An entry met in a walk may have been swapped for a pipe, a socket or a
// device (or a link to one) since the walk read its status. Its open must not
// wait for a writer (O_NONBLOCK, which reads of a regular file ignore), and
// what it opened is looked at again: such an entry is left out, as the walk
// leaves those it sees.
bool swappedForSpecialFile(int fd)
{
    struct stat opened;
    return fstat(fd, &opened) == 0 && isSpecialFile(opened.st_mode);
}

// Reads a whole file through the hasher; the digest as lowercase hex, or an
// empty text for a walked entry left out (swappedForSpecialFile). The file is
// the entry name of the directory open at dirFd (outside a walk, AT_FDCWD and
// the path); filepath names it in messages.
ErrorOr<std::string> hashFile(Hasher& hasher, int dirFd, const char* name, const std::string& filepath,
                              Named named = Named::byUser)
{
    static uint8_t buffer[32768];
    const bool walked = named == Named::inWalk;
    int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | (walked ? O_NONBLOCK : 0));
    if (fd < 0) {
        return errorf("can't hash %s: %v", filepath, base::sysError("open", filepath, errno));
    }
    if (walked && swappedForSpecialFile(fd)) {
        close(fd);
        return std::string();
    }
    hasher.reset();
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Error err = errorf("can't hash %s: %v", filepath, base::sysError("read", filepath, errno));
            close(fd);
            return err;
        }
        if (n == 0) {
            break;
        }
        hasher.write(buffer, static_cast<size_t>(n));
    }
    uint8_t digest[digest::maxDigestBytes];
    hasher.sum(digest);
    std::string hex = base::hexLower(digest, hasher.size());
    if (close(fd) != 0) {
        return errorf("error closing %s: %v", filepath, base::sysError("close", filepath, errno));
    }
    return hex;
}

// Entries that could block a reader forever (named pipes, sockets, devices)
// are left out of a walk, also when a symbolic link leads to them.
bool wouldBlock(const base::WalkEntry& entry, const struct stat& status)
{
    struct stat target = status;
    if (S_ISLNK(status.st_mode) && fstatat(entry.dirFd, entry.name, &target, 0) != 0) {
        return false; // dangling: hashFile reports it
    }
    return isSpecialFile(target.st_mode);
}

int makeAllHashes(Hasher& hasher, const std::vector<std::string>& fileList)
{
    int failCount = 0;
    auto hashFunc = [&](int dirFd, const char* name, const std::string& filename, Named named) {
        ErrorOr<std::string> hashHex = hashFile(hasher, dirFd, name, filename, named);
        if (hashHex.isError()) {
            base::writeErr(base::format("%v\n", hashHex.error()));
            failCount++;
            return;
        }
        if (!hashHex.value().empty()) {
            base::writeOut(base::format("%s  %s\n", hashHex.value(), filename));
        }
    };
    // A file in a tree is opened from its directory as the walk met it, so the
    // file digested is the one listed, whatever its path leads to by then.
    auto walkFunc = [&](const base::WalkEntry& entry, const ErrorOr<const struct stat*>& status) {
        if (status.isError()) {
            base::writeErr(base::format("%v\n", status.error()));
            failCount++;
        } else if (!S_ISDIR(status.value()->st_mode) && !wouldBlock(entry, *status.value())) {
            hashFunc(entry.dirFd, entry.name, entry.path, Named::inWalk);
        }
    };
    for (const std::string& operand : fileList) {
        struct stat st;
        if (stat(operand.c_str(), &st) != 0) {
            failCount++;
        } else if (S_ISDIR(st.st_mode)) {
            base::walkTree(operand, walkFunc);
        } else {
            hashFunc(AT_FDCWD, operand.c_str(), operand, Named::byUser);
        }
    }
    // A result that never reached standard output must not pass for success:
    // the run went on, and the first failed write is reported once, at its end.
    base::reportLostStdout();
    return failCount;
}

struct ParsedLine {
    std::string expectedHash;
    std::string fileToHash;
};

// A list line is "<digest>  <path>": the first pair of blanks ends the digest,
// and the path runs to the end of the line, blanks and all.
ErrorOr<ParsedLine> parseLine(std::string_view line)
{
    size_t sep = line.find("  ");
    if (sep == std::string_view::npos) {
        return errorf("bad input line");
    }
    return ParsedLine{std::string(line.substr(0, sep)), std::string(line.substr(sep + 2))};
}

// A list's count of failures comes back even when an error ended the list early.
struct CheckCount {
    int failCount = 0;
    std::optional<Error> stoppedBy;
};

CheckCount checkHashes(Hasher& hasher, const std::string& filename)
{
    int fd = open(filename.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {1, errorf("can't check %s: %v", filename, base::sysError("open", filename, errno))};
    }
    int failCount = 0;
    int lineNumber = 0;
    base::LineReader reader(fd);
    std::string_view line;
    auto stop = [&](Error error) -> CheckCount {
        close(fd);
        return {failCount + 1, std::move(error)};
    };
    while (reader.next(line)) {
        lineNumber++;
        ErrorOr<ParsedLine> parsed = parseLine(line);
        if (parsed.isError()) {
            return stop(errorf("bad input line %d of %s", lineNumber, filename));
        }
        const std::string& fileToHash = parsed.value().fileToHash;
        // The system would see the name end at the NUL and check another file.
        if (fileToHash.find('\0') != std::string::npos) {
            return stop(errorf("can't check line %d of %s: the file name holds a NUL byte", lineNumber, filename));
        }
        ErrorOr<std::string> fileHash = hashFile(hasher, AT_FDCWD, fileToHash.c_str(), fileToHash);
        if (fileHash.isError()) {
            return stop(errorf("can't check line %d of %s: %v", lineNumber, filename, fileHash.error()));
        }
        if (fileHash.value() == parsed.value().expectedHash) {
            base::writeOut(base::format("%s: OK\n", fileToHash));
        } else {
            base::writeOut(base::format("%s: FAILED\n", fileToHash));
            failCount++;
        }
    }
    // A list not read to its end was not verified: that is a failure, not a quiet end.
    if (reader.stopReason() == base::LineReader::Stop::lineTooLong) {
        return stop(errorf("can't check line %d of %s: line too long", lineNumber + 1, filename));
    }
    if (reader.stopReason() == base::LineReader::Stop::readError) {
        return stop(errorf("can't check %s: %v", filename, base::sysError("read", filename, reader.readErrno())));
    }
    if (close(fd) != 0) {
        return {failCount, errorf("error closing %s: %v", filename, base::sysError("close", filename, errno))};
    }
    return {failCount, std::nullopt};
}

int checkAllHashes(Hasher& hasher, const std::vector<std::string>& fileList)
{
    int failCount = 0;
    for (const std::string& filename : fileList) {
        CheckCount checked = checkHashes(hasher, filename);
        if (checked.stoppedBy) {
            base::writeErr(base::format("%v\n", *checked.stoppedBy));
        }
        failCount += checked.failCount;
    }
    // Before the closing warning, which stays the last thing written.
    base::reportLostStdout();
    if (failCount != 0) {
        base::writeErr(base::format("WARNING: %d computer checksum%s did NOT match", failCount,
                                    failCount >= 2 ? "s" : ""));
    }
    return failCount;
}

} // namespace
int main(int argc, char** argv)
{
    base::initSignals();
    base::onOutOfMemory(4);
    init();
    if (argc < 1) {
        usage();
    }
    programName = argv[0];

    std::vector<std::string_view> args(argv + 1, argv + argc);
    ErrorOr<base::ParsedArgs> parsed = base::parseFlags(flags, args);
    if (parsed.isError()) {
        base::writeErr(base::format("%v\n", parsed.error()));
        usage();
    }
    if (parsed.value().helpRequested) {
        usage();
    }
    const std::vector<std::string>& operands = parsed.value().operands;

    std::unique_ptr<Hasher> hasher = NewHasher(alg);
    if (!hasher) {
        base::writeErr(base::format("unsupported hash algorithm %s\n", alg));
        return 3;
    }
    if (operands.empty()) {
        base::writeErr("no input files specified\n");
        return 1;
    }
    int failCount = chk ? checkAllHashes(*hasher, operands) : makeAllHashes(*hasher, operands);
    return failCount != 0 || base::stdoutStatus().isError() ? 4 : 0;
}

