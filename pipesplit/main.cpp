// pipesplit: copies standard input, which must be a pipe, line by line to standard
// output and to the end of the file named by the first operand.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.hpp"
#include "platform/fatal.hpp"
#include "platform/line_reader.hpp"
#include "platform/output.hpp"

namespace {

// Only a FIFO is admitted, anonymous or named. Nothing else has been looked at
// yet, so a refused run creates no file.
void requirePipeInput()
{
    struct stat fileInfo {};
    if (fstat(0, &fileInfo) != 0) {
        if (errno == EBADF) {
            platform::fatal("standard input is closed");
        }
        platform::fatal(platform::sysError("fstat", "standard input", errno).message);
    }
    if (!S_ISFIFO(fileInfo.st_mode)) {
        platform::fatal("The command is intended to work with pipes.");
    }
}

// Appends, never truncates; a new file gets 0755 less the umask. O_LARGEFILE
// lets the file pass 2 GiB on the 32-bit targets.
int openOutput(const char* path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_LARGEFILE, 0755);
    if (fd < 0) {
        platform::fatal(platform::sysError("open", path, errno).message);
    }
    return fd;
}

// Each line and its line feed go out in one write to standard output, then in
// one write to the file. A failed write to the file is ignored; a broken pipe on
// standard output ends the process by SIGPIPE inside writeOut, before the line
// reaches the file.
void copyLines(platform::LineReader& reader, int outputFd)
{
    std::string_view data;
    while (reader.nextWithNewline(data)) {
        platform::writeOut(data);
        platform::writeAll(outputFd, data);
    }
}

// Input lost to an overlong line or a read failure must not pass for success.
void requireEndOfInput(const platform::LineReader& reader)
{
    switch (reader.stopReason()) {
    case platform::LineReader::Stop::lineTooLong:
        platform::fatal("input line too long");
    case platform::LineReader::Stop::readError:
        platform::fatal("read standard input: " + platform::errnoText(reader.readErrno()));
    default:
        break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    platform::initSignals();
    requirePipeInput();
    if (argc < 2) {
        platform::fatal("missing operand: the path of the output file");
    }
    const int outputFd = openOutput(argv[1]);
    platform::LineReader reader(0);
    copyLines(reader, outputFd);
    close(outputFd);
    requireEndOfInput(reader);
    return 0;
}
