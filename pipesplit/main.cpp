// pipesplit: copies standard input, which must be a pipe, line by line to standard
// output and to the end of the file named by the first operand.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.hpp"
#include "base/fatal.hpp"
#include "base/format.hpp"
#include "base/line_reader.hpp"
#include "base/memory.hpp"
#include "base/output.hpp"

namespace {

// Only a FIFO is admitted, anonymous or named; anything else ends the run.
// Nothing else has been looked at yet, so a refused run creates no file.
// The input's status is kept to tell it from the output file.
struct stat requirePipeInputOrExit()
{
    struct stat fileInfo {};
    if (fstat(0, &fileInfo) != 0) {
        if (errno == EBADF) {
            base::fatal("standard input is closed");
        }
        base::fatal(base::sysError("fstat", "standard input", errno).message);
    }
    if (!S_ISFIFO(fileInfo.st_mode)) {
        base::fatal("The command is intended to work with pipes.");
    }
    return fileInfo;
}

// Appends, never truncates; a new file gets 0755 less the umask. O_LARGEFILE
// lets the file pass 2 GiB on the 32-bit targets.
int openOutputOrExit(const char* path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_LARGEFILE, 0755);
    if (fd < 0) {
        base::fatal(base::sysError("open", path, errno).message);
    }
    return fd;
}

// An output file that is the input itself (/dev/stdin, the named FIFO that
// standard input reads) would feed every line copied back in, without end.
void refuseInputAsOutputOrExit(int outputFd, const struct stat& input, const char* path)
{
    struct stat output {};
    if (fstat(outputFd, &output) == 0 && output.st_dev == input.st_dev && output.st_ino == input.st_ino) {
        base::fatal(base::format("output file %s is standard input", path));
    }
}

// Each line and its line feed go out in one write to standard output, then in
// one write to the file. A failed write does not stop the copy, so the other
// output still gets every line; the first failure is returned for the end of
// the run. A broken pipe on standard output ends the process by SIGPIPE inside
// writeAll, before the line reaches the file.
base::ErrorOr<void> copyLines(base::LineReader& reader, int outputFd, std::string_view outputPath)
{
    constexpr std::string_view stdoutName = "standard output";
    base::ErrorOr<void> first;
    const auto keepFirst = [&first](base::ErrorOr<void> written) {
        if (written.isError() && !first.isError()) {
            first = written;
        }
    };
    std::string_view data;
    while (reader.nextWithNewline(data)) {
        keepFirst(base::writeAll(1, data, stdoutName));
        keepFirst(base::writeAll(outputFd, data, outputPath));
    }
    return first;
}

// Input lost to an overlong line or a read failure must not pass for success.
void exitUnlessEndOfInput(const base::LineReader& reader)
{
    switch (reader.stopReason()) {
    case base::LineReader::Stop::lineTooLong:
        base::fatal("input line too long");
    case base::LineReader::Stop::readError:
        base::fatal(base::format("read standard input: %s", base::errnoText(reader.readErrno())));
    default:
        break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    base::initSignals();
    base::onOutOfMemory(1, base::fatalLineInto);
    const struct stat input = requirePipeInputOrExit();
    if (argc < 2) {
        base::fatal("missing operand: the path of the output file");
    }
    const int outputFd = openOutputOrExit(argv[1]);
    refuseInputAsOutputOrExit(outputFd, input, argv[1]);
    base::LineReader reader(0);
    base::ErrorOr<void> copied = copyLines(reader, outputFd, argv[1]);
    if (close(outputFd) != 0 && !copied.isError()) {
        copied = base::sysError("close", argv[1], errno);
    }
    // What ended the copy comes first; lines lost on the way fail the run too.
    exitUnlessEndOfInput(reader);
    if (copied.isError()) {
        base::fatal(copied.error().message);
    }
    return 0;
}
