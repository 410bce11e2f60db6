// sumwise: makes and checks lists of file checksums.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/digest.hpp"
#include "platform/error.hpp"
#include "platform/flags.hpp"
#include "platform/line_reader.hpp"
#include "platform/format.hpp"
#include "platform/output.hpp"
#include "platform/walk.hpp"

using platform::Err;
using platform::Error;
using platform::Result;
using Hasher = platform::Digest;

namespace {

// Option values, written only by the option parser.
std::string alg;
bool chk = false;
platform::FlagSet flags;
std::string programName = "sumwise";

struct Algorithm {
    std::string_view name;
    std::unique_ptr<Hasher> (*make)();
};

// In the order of the usage text.
constexpr Algorithm algorithms[] = {
    {"crc32", platform::newCrc32},         {"md5", platform::newMd5},
    {"sha1", platform::newSha1},           {"sha224", platform::newSha224},
    {"sha256", platform::newSha256},       {"sha384", platform::newSha384},
    {"sha512", platform::newSha512},       {"sha512224", platform::newSha512_224},
    {"sha512256", platform::newSha512_256},
};

void init()
{
    flags.addText(&alg, "a", "sha256", "algorithm to use");
    flags.addBool(&chk, "c", false, "read checksums from the file(s) and check them");
}

[[noreturn]] void usage()
{
    std::string text = "usage: " + programName + " [OPTION]... [FILE]...\n" + flags.defaults() + "\nAlgorithms supported:";
    for (const Algorithm& a : algorithms) {
        text += " ";
        text += a.name;
    }
    text += "\n";
    platform::writeErr(text);
    exit(2);
}

std::unique_ptr<Hasher> NewHasher(std::string_view algo)
{
    for (const Algorithm& a : algorithms) {
        if (a.name == algo) {
            return a.make();
        }
    }
    return nullptr;
}

// Reads a whole file through the hasher; the digest as lowercase hex.
Result<std::string> hashFile(Hasher& hasher, const std::string& filepath)
{
    static uint8_t buffer[32768];
    int fd = open(filepath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {{}, Error{"can't hash " + filepath + ": " + platform::sysError("open", filepath, errno).message}};
    }
    hasher.reset();
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Error err{"can't hash " + filepath + ": " + platform::sysError("read", filepath, errno).message};
            close(fd);
            return {{}, err};
        }
        if (n == 0) {
            break;
        }
        hasher.write(buffer, static_cast<size_t>(n));
    }
    uint8_t digest[64];
    hasher.sum(digest);
    std::string hex = platform::hexLower(digest, hasher.size());
    if (close(fd) != 0) {
        return {{}, Error{"error closing " + filepath + ": " + platform::sysError("close", filepath, errno).message}};
    }
    return {hex, {}};
}

// Entries that could block a reader forever (named pipes, sockets, devices)
// are left out of a walk, also when a symbolic link leads to them.
bool wouldBlock(const std::string& path, const struct stat& status)
{
    struct stat target = status;
    if (S_ISLNK(status.st_mode) && stat(path.c_str(), &target) != 0) {
        return false; // dangling: hashFile reports it
    }
    return S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode) || S_ISCHR(target.st_mode) ||
           S_ISBLK(target.st_mode);
}

int makeAllHashes(Hasher& hasher, const std::vector<std::string>& fileList)
{
    int failCount = 0;
    auto hashFunc = [&](const std::string& filename) {
        Result<std::string> r = hashFile(hasher, filename);
        if (r.err) {
            platform::writeErr(r.err->message + "\n");
            failCount++;
            return;
        }
        platform::writeOut(r.value + "  " + filename + "\n");
    };
    auto walkFunc = [&](const std::string& path, const struct stat* status, const Err& err) {
        if (err) {
            platform::writeErr(err->message + "\n");
            failCount++;
        } else if (!S_ISDIR(status->st_mode) && !wouldBlock(path, *status)) {
            hashFunc(path);
        }
    };
    for (const std::string& operand : fileList) {
        struct stat st;
        if (stat(operand.c_str(), &st) != 0) {
            failCount++;
        } else if (S_ISDIR(st.st_mode)) {
            platform::walkTree(operand, walkFunc);
        } else {
            hashFunc(operand);
        }
    }
    return failCount;
}

struct ParsedLine {
    std::string expectedHash;
    std::string fileToHash;
};

// A list line is "<digest>  <path>": the first pair of blanks ends the digest,
// and the path runs to the end of the line, blanks and all.
Result<ParsedLine> parseLine(std::string_view line)
{
    size_t sep = line.find("  ");
    if (sep == std::string_view::npos) {
        return {{}, Error{"bad input line"}};
    }
    return {{std::string(line.substr(0, sep)), std::string(line.substr(sep + 2))}, {}};
}

Result<int> checkHashes(Hasher& hasher, const std::string& filename)
{
    int fd = open(filename.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {1, Error{"can't check " + filename + ": " + platform::sysError("open", filename, errno).message}};
    }
    int failCount = 0;
    int lineNumber = 0;
    platform::LineReader reader(fd);
    std::string_view line;
    auto stop = [&](std::string message) -> Result<int> {
        close(fd);
        return {failCount + 1, Error{std::move(message)}};
    };
    while (reader.next(line)) {
        lineNumber++;
        Result<ParsedLine> parsed = parseLine(line);
        if (parsed.err) {
            return stop("bad input line " + std::to_string(lineNumber) + " of " + filename);
        }
        const std::string& fileToHash = parsed.value.fileToHash;
        Result<std::string> fileHash = hashFile(hasher, fileToHash);
        if (fileHash.err) {
            return stop("can't check line " + std::to_string(lineNumber) + " of " + filename + ": " +
                        fileHash.err->message);
        }
        if (fileHash.value == parsed.value.expectedHash) {
            platform::writeOut(fileToHash + ": OK\n");
        } else {
            platform::writeOut(fileToHash + ": FAILED\n");
            failCount++;
        }
    }
    // A list not read to its end was not verified: that is a failure, not a quiet end.
    if (reader.stopReason() == platform::LineReader::Stop::lineTooLong) {
        return stop("can't check line " + std::to_string(lineNumber + 1) + " of " + filename + ": line too long");
    }
    if (reader.stopReason() == platform::LineReader::Stop::readError) {
        return stop("can't check " + filename + ": " + platform::sysError("read", filename, reader.readErrno()).message);
    }
    if (close(fd) != 0) {
        return {failCount, Error{"error closing " + filename + ": " + platform::sysError("close", filename, errno).message}};
    }
    return {failCount, {}};
}

int checkAllHashes(Hasher& hasher, const std::vector<std::string>& fileList)
{
    int failCount = 0;
    for (const std::string& filename : fileList) {
        Result<int> r = checkHashes(hasher, filename);
        if (r.err) {
            platform::writeErr(r.err->message + "\n");
        }
        failCount += r.value;
    }
    if (failCount != 0) {
        platform::writeErr("WARNING: " + std::to_string(failCount) + " computer checksum" +
                           (failCount >= 2 ? "s" : "") + " did NOT match");
    }
    return failCount;
}

} // namespace
int main(int argc, char** argv)
{
    platform::initSignals();
    init();
    if (argc < 1) {
        usage();
    }
    programName = argv[0];

    std::vector<std::string_view> args(argv + 1, argv + argc);
    platform::ParseResult parsed = platform::parseFlags(flags, args);
    if (parsed.outcome == platform::ParseOutcome::error) {
        platform::writeErr(parsed.message + "\n");
        usage();
    }
    if (parsed.outcome == platform::ParseOutcome::help) {
        usage();
    }

    std::unique_ptr<Hasher> hasher = NewHasher(alg);
    if (!hasher) {
        platform::writeErr("unsupported hash algorithm " + alg + "\n");
        return 3;
    }
    if (parsed.operands.empty()) {
        platform::writeErr("no input files specified\n");
        return 1;
    }
    int failCount = chk ? checkAllHashes(*hasher, parsed.operands) : makeAllHashes(*hasher, parsed.operands);
    return failCount != 0 ? 4 : 0;
}

