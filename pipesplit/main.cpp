// pipesplit: copies standard input, which must be a pipe, line by line to standard
// output and to the end of the file named by the first operand.
#include <atomic>
#include <cerrno>
#include <csignal>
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

// Cuts the file back to begin, where the written part of a line starts, but
// only while that part still ends the file: lines another writer appended
// after it must stay. (One appended between the check and the cut is not
// seen; no call does both at once.)
void takeBack(int fd, off_t begin, off_t end)
{
    struct stat status {};
    if (begin >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == end) {
        (void)!ftruncate(fd, begin);
    }
}

// After a first write that did not take the whole line: the rest (waiting for
// room on a FIFO left non-blocking), and on a failure the written part taken
// back. begin and end follow that part in the file while it is one piece;
// unknown (-1) on what cannot seek, or once another writer's bytes came
// between two pieces.
[[gnu::noinline]] base::ErrorOr<void> appendRest(int fd, std::string_view line, ssize_t n, std::string_view path)
{
    off_t begin = -1;
    off_t end = -1;
    size_t done = 0;
    bool faulted = false;
    for (;;) {
        if (n > 0) {
            // With O_APPEND the offset is now just past the piece written.
            const off_t at = lseek(fd, 0, SEEK_CUR);
            if (done == 0) {
                begin = at < 0 ? -1 : at - n;
            } else if (at < 0 || at - n != end) {
                begin = -1;
            }
            end = at;
            done += static_cast<size_t>(n);
            if (done == line.size()) {
                return {};
            }
        } else if (n < 0 && !base::retryWrite(fd, faulted)) {
            const int error = errno;
            takeBack(fd, begin, end);
            return base::sysError("write", path, error);
        }
        n = write(fd, line.data() + done, line.size() - done);
    }
}

// A line is in the file whole or not at all. A write that a full disk or the
// file-size limit cuts short leaves a fragment, which the next line that fits
// would be glued to (and the next run's first line after it): that fragment
// is taken back. Nearly always the one write takes the whole line.
base::ErrorOr<void> appendLine(int fd, std::string_view line, std::string_view path)
{
    const ssize_t n = write(fd, line.data(), line.size());
    if (n >= 0 && static_cast<size_t>(n) == line.size()) {
        return {};
    }
    return appendRest(fd, line, n, path);
}

// A signal that ends the process while a line is being written would let the
// kernel stop the file's write part way (it looks between pages) and leave a
// fragment, to which the next line, or the next run's first, is glued. So
// such a signal is held while a line goes to both outputs and acts once the
// line is in them, by its default action: the run still ends by that signal,
// as a shell sees it. Outside a line it acts at once. Signals that were
// ignored stay ignored; the faults a process raises on itself are not held.
volatile sig_atomic_t writingLine = 0;
volatile sig_atomic_t heldSignal = 0;

void actNow(int sig)
{
    struct sigaction fallThrough {};
    fallThrough.sa_handler = SIG_DFL;
    sigemptyset(&fallThrough.sa_mask);
    sigaction(sig, &fallThrough, nullptr);
    // Inside the handler the signal stays blocked until it returns.
    raise(sig);
}

void holdOrAct(int sig)
{
    if (writingLine != 0) {
        heldSignal = sig;
    } else {
        actNow(sig);
    }
}

void holdEndingSignals()
{
    static constexpr int ending[] = {
        SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR,
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
#ifdef SIGEMT
        SIGEMT,
#endif
    };
    struct sigaction hold {};
    hold.sa_handler = holdOrAct;
    // Reads and writes that moved nothing yet go on; a write to a pipe cut
    // short by the handler is finished by the writers' own loops.
    hold.sa_flags = SA_RESTART;
    sigemptyset(&hold.sa_mask);
    // One call per signal, a second only to put back an ignored one; all are
    // blocked meanwhile, so an ignored one never meets the handler.
    const auto install = [&hold](int sig) {
        struct sigaction was {};
        if (sigaction(sig, &hold, &was) == 0 && was.sa_handler == SIG_IGN) {
            sigaction(sig, &was, nullptr);
        }
    };
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    for (int sig : ending) {
        install(sig);
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) {
        install(sig);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void beginLine()
{
    writingLine = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void endLine()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    writingLine = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (heldSignal != 0) {
        actNow(heldSignal);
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
        beginLine();
        keepFirst(base::writeAll(1, data, stdoutName));
        keepFirst(appendLine(outputFd, data, outputPath));
        endLine();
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
    base::onOutOfMemory(1, base::fatalLineInto);
    // Before standard input is held open, so that a closed one is told apart.
    const struct stat input = requirePipeInputOrExit();
    base::initSignals();
    if (argc < 2) {
        base::fatal("missing operand: the path of the output file");
    }
    const int outputFd = openOutputOrExit(argv[1]);
    refuseInputAsOutputOrExit(outputFd, input, argv[1]);
    holdEndingSignals();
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
