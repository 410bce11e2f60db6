/* Guest-side helper for the full-system checks: what the 32-bit guests'
 * BusyBox cannot do (64-bit time, 64-bit sizes) or none has an applet for
 * (seccomp profiles, a stdout whose reader is gone). Integers only: the
 * MIPS guest core has no FPU.
 *
 *   sysh settime SECONDS            set the realtime clock
 *   sysh touch SECONDS PATH...      set atime and mtime
 *   sysh mtime PATH                 print mtime in seconds
 *   sysh truncate PATH SIZE         set the size (sparse on tmpfs)
 *   sysh size PATH                  print the size
 *   sysh tail PATH N                write the last N bytes (N <= 4096)
 *   sysh old44 PROG ARG...          run PROG as on Linux 4.4: newer calls ENOSYS
 *   sysh old44-nogetrandom PROG...  the same, and getrandom ENOSYS too
 *   sysh epipe PROG ARG...          run PROG with stdout a pipe without reader
 *   sysh probe                      print how statx and getrandom answer
 *   sysh fpemu PROG ARG...          run PROG with "x\n" piped in, output discarded;
 *                                   print how many FP instructions the kernel
 *                                   emulated meanwhile
 *   sysh alarm SECONDS PROG ARG...  run PROG with the real-time timer armed before
 *                                   exec; print how it ended, or "still running"
 *                                   (then killed) after 120 seconds
 *   sysh midline SIG PIPESPLIT FIFO send SIG while PIPESPLIT's write of a 30,000-byte
 *                                   line into FIFO (one page, not yet read) waits;
 *                                   print the bytes FIFO got and how PIPESPLIT ended
 */
#define _GNU_SOURCE /* F_SETPIPE_SZ */
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if defined(__mips__) && defined(__MIPSEL__)
#define AUDIT_ARCH_HERE AUDIT_ARCH_MIPSEL
#elif defined(__arm__)
#define AUDIT_ARCH_HERE AUDIT_ARCH_ARM
#elif defined(__aarch64__)
#define AUDIT_ARCH_HERE AUDIT_ARCH_AARCH64
#else
#error "MIPS32 little-endian, 32-bit ARM or 64-bit ARM only"
#endif

static int fail(const char *what) {
    fprintf(stderr, "sysh: %s: %s\n", what, strerror(errno));
    return 111;
}

static long long num(const char *s) {
    char *end;
    errno = 0;
    long long v = strtoll(s, &end, 10);
    if (errno || *end || end == s) {
        fprintf(stderr, "sysh: bad number %s\n", s);
        exit(111);
    }
    return v;
}

/* Linux 4.4's newest call on every target is mlock2; each arch numbers its
 * calls in the order they were added, so everything above it (copy_file_range,
 * statx, rseq, clone3, the *_time64 calls of the 32-bit arches, ...) came
 * later. 32-bit ARM's private calls (set_tls, cacheflush) sit at 0xf0000 and
 * are old; AArch64 has none. */
static int run_old44(int no_getrandom, char **argv) {
    struct sock_filter f[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_HERE, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
#ifdef __arm__
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0xf0000, 4, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0, 0, 0), /* keeps the offsets alike */
#endif
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, __NR_mlock2, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, no_getrandom ? __NR_getrandom : 0xffffffffu, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {sizeof f / sizeof f[0], f};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return fail("no_new_privs");
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) return fail("seccomp");
    execv(argv[0], argv);
    return fail(argv[0]);
}

/* The MIPS kernel's FP emulator count; the shell cannot read it around a run,
 * as BusyBox's own setjmp calls are emulated too. */
static long long fp_emulated(void) {
    char buf[32] = {0};
    int fd = open("/sys/kernel/debug/mips/fpuemustats/emulated", O_RDONLY);
    if (fd < 0) return -1;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    return n > 0 ? strtoll(buf, 0, 10) : -1;
}

static void print_end(int st) {
    if (WIFSIGNALED(st)) printf("signal %d\n", WTERMSIG(st));
    else printf("status %d\n", WEXITSTATUS(st));
}

/* Waits up to 120 seconds for pid; kills it after that. */
static int wait_bounded(pid_t pid, int *st) {
    for (int i = 0; i < 12000; i++) {
        pid_t got = waitpid(pid, st, WNOHANG);
        if (got == pid) return 1;
        if (got < 0) return 0;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, st, 0);
    return 0;
}

static int run_alarm(long long seconds, char **argv) {
    pid_t pid = fork();
    if (pid == 0) {
        struct itimerval t = {{0, 0}, {(time_t)seconds, 0}};
        if (setitimer(ITIMER_REAL, &t, 0)) _exit(111);
        execv(argv[0], argv);
        _exit(127);
    }
    int st;
    if (pid < 0) return fail("fork");
    if (!wait_bounded(pid, &st)) { puts("still running"); return 0; }
    print_end(st);
    return 0;
}

static int run_midline(int sig, const char *prog, const char *fifo) {
    static char line[30001];
    memset(line, 'y', sizeof line - 1);
    line[sizeof line - 1] = '\n';
    int in[2];
    if (mkfifo(fifo, 0600) && errno != EEXIST) return fail("mkfifo");
    int reader = open(fifo, O_RDONLY | O_NONBLOCK);
    if (reader < 0 || pipe(in)) return fail(fifo);
    int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
    if (capacity < 0) return fail("F_SETPIPE_SZ");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(in[1]);
        close(reader);
        signal(sig, SIG_DFL);
        execl(prog, prog, fifo, (char *)0);
        _exit(127);
    }
    if (pid < 0) return fail("fork");
    close(in[0]);
    if (write(in[1], line, sizeof line) != (ssize_t)sizeof line || write(in[1], "next\n", 5) != 5)
        return fail("write");
    int held = 0;
    for (int i = 0; i < 12000 && (ioctl(reader, FIONREAD, &held) || held < capacity); i++) usleep(10000);
    if (held < capacity) return fail("the FIFO never filled");
    kill(pid, sig);
    close(in[1]);
    long long got = 0;
    char buf[8192];
    for (int i = 0; i < 12000; i++) {
        struct pollfd p = {reader, POLLIN, 0};
        poll(&p, 1, 10);
        ssize_t n = read(reader, buf, sizeof buf);
        if (n == 0) break;
        if (n > 0) got += n;
    }
    int st;
    if (!wait_bounded(pid, &st)) { puts("still running"); return 0; }
    printf("got %lld, ", got);
    print_end(st);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fputs("usage: sysh COMMAND ARG...\n", stderr);
        return 111;
    }
    const char *cmd = argv[1];
    if (!strcmp(cmd, "settime") && argc == 3) {
        struct timespec ts = {(time_t)num(argv[2]), 0};
        return clock_settime(CLOCK_REALTIME, &ts) ? fail("clock_settime") : 0;
    }
    if (!strcmp(cmd, "touch") && argc >= 4) {
        struct timespec ts[2] = {{(time_t)num(argv[2]), 0}, {(time_t)num(argv[2]), 0}};
        for (int i = 3; i < argc; i++)
            if (utimensat(AT_FDCWD, argv[i], ts, AT_SYMLINK_NOFOLLOW)) return fail(argv[i]);
        return 0;
    }
    if ((!strcmp(cmd, "mtime") || !strcmp(cmd, "size")) && argc == 3) {
        struct stat st;
        if (lstat(argv[2], &st)) return fail(argv[2]);
        printf("%lld\n", cmd[0] == 'm' ? (long long)st.st_mtime : (long long)st.st_size);
        return 0;
    }
    if (!strcmp(cmd, "truncate") && argc == 4) {
        int fd = open(argv[2], O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || ftruncate(fd, (off_t)num(argv[3]))) return fail(argv[2]);
        return close(fd) ? fail(argv[2]) : 0;
    }
    if (!strcmp(cmd, "tail") && argc == 4) {
        char buf[4096];
        long long n = num(argv[3]);
        int fd = open(argv[2], O_RDONLY);
        struct stat st;
        if (fd < 0 || fstat(fd, &st)) return fail(argv[2]);
        if (n < 0 || n > (long long)sizeof buf || n > st.st_size) return 111;
        ssize_t got = pread(fd, buf, (size_t)n, st.st_size - n);
        if (got != n) return fail("pread");
        return write(1, buf, (size_t)n) == n ? 0 : fail("write");
    }
    if (!strcmp(cmd, "old44") && argc >= 3) return run_old44(0, argv + 2);
    if (!strcmp(cmd, "old44-nogetrandom") && argc >= 3) return run_old44(1, argv + 2);
    if (!strcmp(cmd, "epipe") && argc >= 3) {
        int p[2];
        if (pipe(p)) return fail("pipe");
        close(p[0]);
        if (dup2(p[1], 1) < 0) return fail("dup2");
        close(p[1]);
        signal(SIGPIPE, SIG_DFL);
        execv(argv[2], argv + 2);
        return fail(argv[2]);
    }
    if (!strcmp(cmd, "probe") && argc == 2) {
        char b[4];
        long s = syscall(__NR_statx, AT_FDCWD, "/", 0, 0, (void *)0);
        int se = errno;
        long g = syscall(__NR_getrandom, b, sizeof b, 0);
        int ge = errno;
        printf("statx=%s getrandom=%s\n", s < 0 && se == ENOSYS ? "ENOSYS" : "present",
               g < 0 && ge == ENOSYS ? "ENOSYS" : "present");
        return 0;
    }
    if (!strcmp(cmd, "fpemu") && argc >= 3) {
        /* Input from here, not from a shell pipeline: the shell's writer would
         * run at the same time, and BusyBox's FP instructions count too. */
        int in[2];
        if (pipe(in) || write(in[1], "x\n", 2) != 2) return fail("pipe");
        close(in[1]);
        long long before = fp_emulated();
        if (before < 0) return fail("fpuemustats");
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[2], argv + 2);
            _exit(127);
        }
        int st;
        if (pid < 0 || waitpid(pid, &st, 0) != pid) return fail("fork");
        printf("%lld\n", fp_emulated() - before);
        return 0;
    }
    if (!strcmp(cmd, "alarm") && argc >= 4) return run_alarm(num(argv[2]), argv + 3);
    if (!strcmp(cmd, "midline") && argc == 5) return run_midline((int)num(argv[2]), argv[3], argv[4]);
    fprintf(stderr, "sysh: bad command %s\n", cmd);
    return 111;
}
