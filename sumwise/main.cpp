// sumwise: makes and checks lists of file checksums.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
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

// Option values, written only by the option parser. Like everything the run
// allocates they live until the process ends, and are never destroyed: at
// exit that would only cost time.
std::string& alg = *new std::string;
bool chk = false;
base::FlagSet& flags = *new base::FlagSet;
const char* programName = "sumwise";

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

// Whether the file may be met again in this run under another name: it has
// more than one, or a symbolic link led to it. Only such files are kept in the
// digest cache, so a tree of distinct files costs it nothing.
enum class Recurs { no, maybe };

// What could block a reader forever: a named pipe, a socket, a device.
bool isSpecialFile(mode_t mode)
{
    return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

// Files whose status changed at or after this second are never taken from the
// cache. The kernel stamps a change with its coarse clock, cut down to the
// file system's granularity: whole seconds or finer on most, two seconds on
// FAT. So a change made after this clock was read bears a time no earlier
// than its whole second less one; one more second covers a file server whose
// clock runs a little behind ours. Read once, before the first file that may
// be kept is looked at, so every change after that look is caught.
int64_t trustedBefore()
{
    static const int64_t second = [] {
        struct timespec now;
        if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) {
            return std::numeric_limits<int64_t>::min();
        }
        return static_cast<int64_t>(now.tv_sec) - 2;
    }();
    return second;
}

// Digests of the files read in this run by device and inode, so that the
// hundreds of links to one multi-call binary cost one read. An entry serves
// only while the file's size and modification and change times are those it
// was read with, and only for a file whose last change came before the run
// (trustedBefore): a file changed since gets a newer change time and is read
// again. The table holds at most maxKept files; past that, files are read.
// Like all the run allocates it lives until the process ends, so it has no
// destructor to run at exit.
class DigestCache {
public:
    bool empty() const { return kept_ == 0; }

    // The digest kept for the file of this status, or null.
    const uint8_t* find(const struct stat& st) const
    {
        if (kept_ == 0) {
            return nullptr;
        }
        for (size_t i = slotOf(st.st_dev, st.st_ino);; i = (i + 1) & (slotCount_ - 1)) {
            const Slot& slot = slots_[i];
            if (!slot.used) {
                return nullptr;
            }
            if (slot.ino == st.st_ino && slot.dev == st.st_dev) {
                return sameStatus(slot, st) ? &digests_[i * digestBytes_] : nullptr;
            }
        }
    }

    // Keeps the digest of a whole regular file, read from the descriptor whose
    // status this is, when it can be trusted (see above). A file the system
    // gives a size it does not hold (those of /proc and /sys), or an empty
    // one, is never kept: their contents change without their times.
    void keep(const struct stat& st, uint64_t bytesRead, const uint8_t* digest, size_t digestBytes)
    {
        if (!S_ISREG(st.st_mode) || st.st_size <= 0 || bytesRead != static_cast<uint64_t>(st.st_size) ||
            st.st_ctim.tv_sec >= trustedBefore() || kept_ >= maxKept) {
            return;
        }
        if ((kept_ + 1) * 4 > slotCount_ * 3) {
            grow(digestBytes);
        }
        size_t i = slotOf(st.st_dev, st.st_ino);
        while (slots_[i].used && !(slots_[i].ino == st.st_ino && slots_[i].dev == st.st_dev)) {
            i = (i + 1) & (slotCount_ - 1);
        }
        kept_ += slots_[i].used ? 0 : 1;
        slots_[i] = Slot{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_ctim.tv_sec,
                         st.st_mtim.tv_nsec, st.st_ctim.tv_nsec, true};
        std::memcpy(&digests_[i * digestBytes_], digest, digestBytes_);
    }

private:
    // Enough for the link targets of a router's root (its multi-call
    // binaries and shared libraries), at most about 45 KB with SHA-256.
    static constexpr size_t maxSlots = 512;
    static constexpr size_t maxKept = maxSlots * 3 / 4;

    struct Slot {
        dev_t dev;
        ino_t ino;
        off_t size;
        int64_t mtimeSeconds;
        int64_t ctimeSeconds;
        long mtimeNanoseconds;
        long ctimeNanoseconds;
        bool used;
    };

    static bool sameStatus(const Slot& slot, const struct stat& st)
    {
        return slot.size == st.st_size && slot.mtimeSeconds == st.st_mtim.tv_sec &&
            slot.ctimeSeconds == st.st_ctim.tv_sec && slot.mtimeNanoseconds == st.st_mtim.tv_nsec &&
            slot.ctimeNanoseconds == st.st_ctim.tv_nsec;
    }

    size_t slotOf(dev_t dev, ino_t ino) const
    {
        const uint64_t key = static_cast<uint64_t>(ino) ^ (static_cast<uint64_t>(dev) << 17);
        return static_cast<size_t>((key * 0x9e3779b97f4a7c15u) >> 40) & (slotCount_ - 1);
    }

    // Twice the slots (16 at first), the kept files placed again.
    void grow(size_t digestBytes)
    {
        const Slot* oldSlots = slots_;
        const uint8_t* oldDigests = digests_;
        const size_t oldCount = slotCount_;
        digestBytes_ = digestBytes;
        slotCount_ = oldCount == 0 ? 16 : 2 * oldCount;
        slots_ = new Slot[slotCount_]{};
        digests_ = new uint8_t[slotCount_ * digestBytes_];
        for (size_t k = 0; k < oldCount; k++) {
            if (oldSlots[k].used) {
                size_t i = slotOf(oldSlots[k].dev, oldSlots[k].ino);
                while (slots_[i].used) {
                    i = (i + 1) & (slotCount_ - 1);
                }
                slots_[i] = oldSlots[k];
                std::memcpy(&digests_[i * digestBytes_], &oldDigests[k * digestBytes_], digestBytes_);
            }
        }
        delete[] oldSlots;
        delete[] oldDigests;
    }

    Slot* slots_ = nullptr;
    uint8_t* digests_ = nullptr;
    size_t slotCount_ = 0;
    size_t digestBytes_ = 0;
    size_t kept_ = 0;
};

DigestCache cache;
static_assert(std::is_trivially_destructible_v<DigestCache>);

enum class Hashed { digest, leftOut };

// Reads a whole file through the hasher and writes its digest bytes to
// digest; leftOut for a walked entry left out (below). The file is the entry
// name of the directory open at dirFd (outside a walk, AT_FDCWD and the
// path); filepath names it in messages. Whether the cache serves goes by the
// status of the open descriptor, the file that would be read.
//
// An entry met in a walk may have been swapped for a pipe, a socket or a
// device (or a link to one) since the walk read its status. Its open must not
// wait for a writer (O_NONBLOCK, which reads of a regular file ignore), and
// what it opened is looked at again: such an entry is left out, as the walk
// leaves those it sees.
ErrorOr<Hashed> hashFile(Hasher& hasher, int dirFd, const char* name, std::string_view filepath, Named named,
                         Recurs recurs, uint8_t* digest)
{
    static uint8_t buffer[32768];
    const bool walked = named == Named::inWalk;
    if (recurs == Recurs::maybe) {
        (void)trustedBefore();
    }
    int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | (walked ? O_NONBLOCK : 0));
    if (fd < 0) {
        return errorf("can't hash %s: %v", filepath, base::sysError("open", filepath, errno));
    }
    struct stat opened;
    const bool known = (walked || recurs == Recurs::maybe || !cache.empty()) && fstat(fd, &opened) == 0;
    if (walked && known && isSpecialFile(opened.st_mode)) {
        close(fd);
        return Hashed::leftOut;
    }
    const uint8_t* kept = known ? cache.find(opened) : nullptr;
    uint64_t bytesRead = 0;
    if (kept != nullptr) {
        std::memcpy(digest, kept, hasher.size());
    } else {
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
            bytesRead += static_cast<uint64_t>(n);
        }
        hasher.sum(digest);
    }
    if (close(fd) != 0) {
        return errorf("error closing %s: %v", filepath, base::sysError("close", filepath, errno));
    }
    if (kept == nullptr && known && recurs == Recurs::maybe) {
        cache.keep(opened, bytesRead, digest, hasher.size());
    }
    return Hashed::digest;
}

// Output lines are put together in one buffer for the whole run: the usual
// line fits in its static part, a longer one grows it on the heap (kept to
// the end, as the cache is).
char* lineRoom(size_t bytes)
{
    static char small[512];
    static char* large = nullptr;
    static size_t largeBytes = 0;
    if (bytes <= sizeof small) {
        return small;
    }
    if (bytes > largeBytes) {
        largeBytes = std::max(bytes, 2 * largeBytes);
        delete[] large;
        large = new char[largeBytes];
    }
    return large;
}

constexpr char hexDigits[] = "0123456789abcdef";

// Digest bytes as lowercase hex, two digits a byte, high nibble first.
char* putHex(char* out, const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        *out++ = hexDigits[bytes[i] >> 4];
        *out++ = hexDigits[bytes[i] & 0xf];
    }
    return out;
}

char* put(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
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

// A walked entry recurs when it is a link, or a file of several names.
Recurs recursIn(const struct stat& status)
{
    return S_ISLNK(status.st_mode) || status.st_nlink > 1 ? Recurs::maybe : Recurs::no;
}

int makeAllHashes(Hasher& hasher, const std::vector<std::string>& fileList)
{
    int failCount = 0;
    auto hashFunc = [&](int dirFd, const char* name, std::string_view filename, Named named, Recurs recurs) {
        uint8_t digest[digest::maxDigestBytes];
        ErrorOr<Hashed> hashed = hashFile(hasher, dirFd, name, filename, named, recurs, digest);
        if (hashed.isError()) {
            base::writeErr(base::format("%v\n", hashed.error()));
            failCount++;
            return;
        }
        if (hashed.value() == Hashed::digest) {
            // "digest  path\n"
            const size_t digestBytes = hasher.size();
            char* line = lineRoom(2 * digestBytes + filename.size() + 3);
            char* end = putHex(line, digest, digestBytes);
            *end++ = ' ';
            *end++ = ' ';
            end = put(end, filename);
            *end++ = '\n';
            base::writeOut(std::string_view(line, static_cast<size_t>(end - line)));
        }
    };
    // A file in a tree is opened from its directory as the walk met it, so the
    // file digested is the one listed, whatever its path leads to by then.
    auto walkFunc = [&](const base::WalkEntry& entry, const ErrorOr<const struct stat*>& status) {
        if (status.isError()) {
            base::writeErr(base::format("%v\n", status.error()));
            failCount++;
        } else if (!S_ISDIR(status.value()->st_mode) && !wouldBlock(entry, *status.value())) {
            hashFunc(entry.dirFd, entry.name, entry.path, Named::inWalk, recursIn(*status.value()));
        }
    };
    for (const std::string& operand : fileList) {
        // The status through a link is asked only where there is one, so a
        // file costs one query. A path whose own status cannot be read has
        // none through a link either.
        struct stat st;
        if (lstat(operand.c_str(), &st) != 0) {
            failCount++;
            continue;
        }
        const bool link = S_ISLNK(st.st_mode);
        if (link && stat(operand.c_str(), &st) != 0) {
            failCount++;
        } else if (S_ISDIR(st.st_mode)) {
            base::walkTree(operand, walkFunc);
        } else {
            hashFunc(AT_FDCWD, operand.c_str(), operand, Named::byUser,
                     link || st.st_nlink > 1 ? Recurs::maybe : Recurs::no);
        }
    }
    // A result that never reached standard output must not pass for success:
    // the run went on, and the first failed write is reported once, at its end.
    base::reportLostStdout();
    return failCount;
}

struct ParsedLine {
    std::string_view expectedHash;
    std::string_view fileToHash;
};

// A list line is "<digest>  <path>": the first pair of blanks ends the digest,
// and the path runs to the end of the line, blanks and all.
ErrorOr<ParsedLine> parseLine(std::string_view line)
{
    size_t sep = line.find("  ");
    if (sep == std::string_view::npos) {
        return errorf("bad input line");
    }
    return ParsedLine{line.substr(0, sep), line.substr(sep + 2)};
}

// Whether text is exactly the digest in lowercase hex.
bool spellsDigest(std::string_view text, const uint8_t* digest, size_t digestBytes)
{
    if (text.size() != 2 * digestBytes) {
        return false;
    }
    for (size_t i = 0; i < digestBytes; i++) {
        if (text[2 * i] != hexDigits[digest[i] >> 4] || text[2 * i + 1] != hexDigits[digest[i] & 0xf]) {
            return false;
        }
    }
    return true;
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
    static constexpr std::string_view ok = ": OK\n";
    static constexpr std::string_view failed = ": FAILED\n";
    while (reader.next(line)) {
        lineNumber++;
        ErrorOr<ParsedLine> parsed = parseLine(line);
        if (parsed.isError()) {
            return stop(errorf("bad input line %d of %s", lineNumber, filename));
        }
        const std::string_view fileToHash = parsed.value().fileToHash;
        // The system would see the name end at the NUL and check another file.
        if (fileToHash.find('\0') != std::string_view::npos) {
            return stop(errorf("can't check line %d of %s: the file name holds a NUL byte", lineNumber, filename));
        }
        // The path, ended by a NUL for the open, then by the result in its place.
        char* result = lineRoom(fileToHash.size() + failed.size());
        char* end = put(result, fileToHash);
        *end = '\0';
        // A list names files in any order and any number of times, a link
        // among them as likely as the file: every one may recur.
        uint8_t digest[digest::maxDigestBytes];
        ErrorOr<Hashed> hashed =
            hashFile(hasher, AT_FDCWD, result, fileToHash, Named::byUser, Recurs::maybe, digest);
        if (hashed.isError()) {
            return stop(errorf("can't check line %d of %s: %v", lineNumber, filename, hashed.error()));
        }
        if (spellsDigest(parsed.value().expectedHash, digest, hasher.size())) {
            end = put(end, ok);
        } else {
            end = put(end, failed);
            failCount++;
        }
        base::writeOut(std::string_view(result, static_cast<size_t>(end - result)));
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
    exit(failCount != 0 || base::stdoutStatus().isError() ? 4 : 0);
}

