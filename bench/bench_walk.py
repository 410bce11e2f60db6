"""sumwise over whole trees: what a walk costs per file, per name and per level.

On the MIPS 24Kc (guest instructions, counted by the plugin of bench_insns.py;
ours on the 24Kc, BusyBox on the 24Kf, whose static C library needs an FPU at
start-up), beside BusyBox's walk plus its digest applet. The peer of a walk is
two counted runs added up, as a shell pipeline would run them:
`busybox find DIR -type f` and then the applet with every path it printed as
operands (what `| xargs busybox APPLET` does in one batch; xargs's own few
thousand instructions are left out). Every run's output is checked against the
other side's.
- Mock router root: 1,900 small files (16 B to 96 KiB, log-uniform, about
  21 MB), one 450 KiB multi-call binary and 300 symbolic links to it, all
  generated from a fixed seed; `sumwise -a sha256 ROOT` against the peer above
  with sha256sum. The peer lists and reads the regular files only, each once;
  ours lists every link too, with the digest of the file it names. Goal: at
  most 0.8 of the peer's instructions.
- Per empty file: a directory of N empty files less an empty directory, over N
  (crc32 and sha256); goal: at most the peer's.
- Per `-c` line: `sumwise -a sha256 -c` of a list of N + 1 empty files less a
  list of one, over N, against `busybox sha256sum -c`; goal: 0.8 of the peer's.
- Start-up: a whole run on one empty file, against the applet; goal for sha256:
  at most the peer's (crc32 for the record).
On the host, in CPU seconds (user and system):
- Deep chains: directories 10,000 and 50,000 deep, one with a file at every
  level and one with a file at the bottom only, built with openat (no path
  grows past PATH_MAX); goal: 50,000 deep with a file at every level under
  5 s, and the 50,000-deep run about 5 times the 10,000-deep one (time linear
  in depth; ok up to 7.5). A run is stopped at a cap and reported as over it.
- Memory per name: peak resident set of `sumwise -a crc32` over one directory
  of 300,000 empty files less one of 3, over the difference in names; goal:
  at most 32 bytes.
BENCH_QUICK=1 shrinks every count (chains 2,000 and 10,000 deep).
"""

import math
import os
import random
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from benchlib import QUICK, SCRATCH, busybox, record, row, run_measured  # noqa: E402
from bench_insns import BUILD, plugin  # noqa: E402

WORK = os.path.join(SCRATCH, "walk")
TARGET, OURS_CPU, PEER_CPU = "mipsel", "24Kc", "24Kf"
CORE = "MIPS 24Kc"
GUEST_ENV = {"PATH": "/usr/bin:/bin"}
# Bump when the generated trees change, so that old ones are made again.
TREES_VERSION = "1"
# When fresh() last made a tree: a file changed in the second a run starts may
# be taken as changed during it, and read where it need not be.
last_made = 0.0

ROOT_SMALL_FILES = 1900
ROOT_LINKS = 300
ROOT_BINARY_SIZE = 450 << 10
ROOT_GOAL = 0.8
PER_FILE_N = 500 if QUICK else 2000
PER_FILE_GOAL = 1.0
PER_LINE_GOAL = 0.8
STARTUP_GOAL = {"sha256": 1.0, "crc32": None}
APPLET = {"crc32": "crc32", "sha256": "sha256sum"}
DEPTHS = (2000, 10000) if QUICK else (10000, 50000)
DEEP_LIMIT_SECONDS = 5.0
LINEAR_LIMIT = 1.5
DEEP_CAP_SECONDS = 60 if QUICK else 120
NAMES = 50_000 if QUICK else 300_000
FEW_NAMES = 3
BYTES_PER_NAME_GOAL = 32


def fresh(path, build):
    """Makes the tree at path with build(path) unless this version of it is there already."""
    stamp = path + ".made"
    if os.path.exists(stamp) and open(stamp).read() == TREES_VERSION:
        return path
    if os.path.lexists(path):
        subprocess.run(["rm", "-rf", path], check=True)
    if os.path.exists(stamp):
        os.unlink(stamp)
    global last_made
    build(path)
    last_made = time.time()
    with open(stamp, "w") as f:
        f.write(TREES_VERSION)
    return path


def make_mock_root(path):
    """A router's root: small files in the usual directories and links to one multi-call binary."""
    rng = random.Random(32)
    dirs = ["bin", "sbin", "usr/bin", "usr/sbin", "lib", "lib/modules", "lib/firmware", "usr/lib",
            "usr/lib/lua", "usr/lib/lua/luci", "usr/lib/lua/luci/view", "usr/share", "usr/share/acl.d",
            "etc", "etc/config", "etc/init.d", "etc/hotplug.d", "etc/uci-defaults", "www",
            "www/luci-static", "www/luci-static/resources", "www/cgi-bin"]
    for d in dirs:
        os.makedirs(os.path.join(path, d))
    low, high = math.log(16), math.log(96 << 10)
    for i in range(ROOT_SMALL_FILES):
        d = dirs[rng.randrange(len(dirs))]
        with open(os.path.join(path, d, f"file{i:04d}"), "wb") as f:
            f.write(rng.randbytes(int(math.exp(rng.uniform(low, high)))))
    with open(os.path.join(path, "bin", "toolbox"), "wb") as f:
        f.write(rng.randbytes(ROOT_BINARY_SIZE))
    targets = {"bin": "toolbox", "sbin": "../bin/toolbox", "usr/bin": "../../bin/toolbox",
               "usr/sbin": "../../bin/toolbox"}
    for i in range(ROOT_LINKS):
        d = list(targets)[i % len(targets)]
        os.symlink(targets[d], os.path.join(path, d, f"applet{i:03d}"))


def make_empty_files(path, n, prefix="f", width=4):
    os.makedirs(path)
    for i in range(n):
        open(os.path.join(path, f"{prefix}{i:0{width}d}"), "wb").close()


def make_chain(path, depth, every_level):
    """depth nested directories named d, with an empty file f in each or in the deepest only.

    Built one level at a time relative to the last one's descriptor, as no path
    to the bottom would fit in PATH_MAX.
    """
    os.makedirs(path)
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for level in range(depth):
            if every_level or level == depth - 1:
                os.close(os.open("f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))
            if level < depth - 1:
                os.mkdir("d", dir_fd=fd)
                child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = child
    finally:
        os.close(fd)


def count(argv, cpu):
    """(guest instructions, completed process) of one run in WORK under the counting plugin."""
    out = os.path.join(WORK, f"count-{os.getpid()}")
    proc = subprocess.run(["qemu-mipsel", "-cpu", cpu, "-plugin", f"{plugin()},out={out}"] + argv,
                          stdin=subprocess.DEVNULL, capture_output=True, cwd=WORK, env=GUEST_ENV)
    try:
        with open(out) as f:
            return int(f.read()), proc
    finally:
        if os.path.exists(out):
            os.unlink(out)


def checked(result, what):
    instructions, proc = result
    if proc.returncode != 0:
        raise RuntimeError(f"{what}: status {proc.returncode}: {proc.stderr.decode(errors='replace')[:300]}")
    return instructions, proc.stdout.decode(errors="surrogateescape")


class Peer:
    """BusyBox's walk plus an applet: (instructions of both runs, the applet's output)."""

    def __init__(self, box):
        self.box = box

    def walk(self, applet, tree, extra=()):
        found, listing = checked(count([self.box, "find", tree, "-type", "f"], PEER_CPU), f"find {tree}")
        paths = listing.splitlines()
        digested, out = checked(count([self.box, applet] + list(extra) + paths, PEER_CPU), f"{applet} {tree}")
        return found + digested, out


def same_lines(a, b):
    """The same (digest, path) lines in any order; BusyBox's crc32 puts one blank between them."""
    return sorted(line.split() for line in a.splitlines()) == sorted(line.split() for line in b.splitlines())


def goal_text(goal):
    return "" if goal is None else ", <= peer" if goal == 1 else f", <= {goal:g}x peer"


def ratio_row(measure, ours, peer, goal):
    """measure with its goal; ok when ours is at most goal times the peer's, no goal: for the record."""
    ratio = peer / ours if ours else float("inf")
    ok = None if goal is None else ours <= goal * peer
    shown = (lambda n: f"{n / 1e6:,.0f}M") if peer >= 1e8 else (lambda n: f"{n:,.0f}")
    row(measure + goal_text(goal), shown(ours), f"{shown(peer)} busybox", f"{ratio:.2f}", ok)
    return ok


def mock_root_rows(sumwise, peer):
    root = fresh(os.path.join(WORK, "root"), make_mock_root)
    ours, listing = checked(count([sumwise, "-a", "sha256", "root"], OURS_CPU), "sumwise root")
    theirs, peer_listing = peer.walk("sha256sum", "root")
    by_path = {line[66:]: line[:64] for line in listing.splitlines()}
    peer_by_path = {line[66:]: line[:64] for line in peer_listing.splitlines()}
    links = [p for p in by_path if os.path.islink(os.path.join(WORK, p))]
    # Ours lists the links besides the files, each with the digest of the file it names.
    if ({p: d for p, d in by_path.items() if p not in links} != peer_by_path
            or len(links) != ROOT_LINKS
            or any(by_path[p] != peer_by_path["root/bin/toolbox"] for p in links)):
        row("mock root sha256 insns, 24Kc", "wrong listing", "-", "-", False)
        return
    record("walk", ours, measure="mock_root", tool="ours", core=CORE)
    record("walk", theirs, measure="mock_root", tool="busybox", core=CORE)
    ratio_row("mock root sha256 insns, 24Kc", ours, theirs, ROOT_GOAL)


def per_file_rows(sumwise, peer):
    many = fresh(os.path.join(WORK, f"files-{PER_FILE_N}"), lambda p: make_empty_files(p, PER_FILE_N))
    none = fresh(os.path.join(WORK, "files-0"), lambda p: make_empty_files(p, 0))
    many, none = os.path.basename(many), os.path.basename(none)
    for algorithm in ("crc32", "sha256"):
        sides = {}
        for name, tree in (("many", many), ("none", none)):
            sides["ours", name] = checked(count([sumwise, "-a", algorithm, tree], OURS_CPU), f"sumwise {tree}")
            sides["busybox", name] = peer.walk(APPLET[algorithm], tree)
        if not same_lines(sides["ours", "many"][1], sides["busybox", "many"][1]):
            row(f"per empty file {algorithm} insns, 24Kc", "wrong listing", "-", "-", False)
            continue
        ours = (sides["ours", "many"][0] - sides["ours", "none"][0]) / PER_FILE_N
        theirs = (sides["busybox", "many"][0] - sides["busybox", "none"][0]) / PER_FILE_N
        record("walk", ours, measure=f"per_empty_file_{algorithm}", tool="ours", core=CORE)
        record("walk", theirs, measure=f"per_empty_file_{algorithm}", tool="busybox", core=CORE)
        ratio_row(f"per empty file {algorithm} insns, 24Kc", ours, theirs, PER_FILE_GOAL)


def per_line_rows(sumwise, box):
    many = fresh(os.path.join(WORK, f"files-{PER_FILE_N}"), lambda p: make_empty_files(p, PER_FILE_N))
    empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
    paths = sorted(os.listdir(many))
    lists = {"many": ["one"] + [f"{os.path.basename(many)}/{p}" for p in paths], "one": ["one"]}
    open(os.path.join(WORK, "one"), "wb").close()
    for name, entries in lists.items():
        with open(os.path.join(WORK, f"list-{name}"), "w") as f:
            f.writelines(f"{empty_digest}  {p}\n" for p in entries)
    sides = {}
    for name in lists:
        sides["ours", name] = checked(count([sumwise, "-a", "sha256", "-c", f"list-{name}"], OURS_CPU),
                                      "sumwise -c")
        sides["busybox", name] = checked(count([box, "sha256sum", "-c", f"list-{name}"], PEER_CPU),
                                         "sha256sum -c")
    expect = "".join(f"{p}: OK\n" for p in lists["many"])
    if sides["ours", "many"][1] != expect or sides["busybox", "many"][1] != expect:
        row("per -c line sha256 insns, 24Kc", "wrong output", "-", "-", False)
        return
    ours = (sides["ours", "many"][0] - sides["ours", "one"][0]) / PER_FILE_N
    theirs = (sides["busybox", "many"][0] - sides["busybox", "one"][0]) / PER_FILE_N
    record("walk", ours, measure="per_check_line_sha256", tool="ours", core=CORE)
    record("walk", theirs, measure="per_check_line_sha256", tool="busybox", core=CORE)
    ratio_row("per -c line sha256 insns, 24Kc", ours, theirs, PER_LINE_GOAL)


def startup_rows(sumwise, box):
    open(os.path.join(WORK, "empty"), "wb").close()
    for algorithm, goal in STARTUP_GOAL.items():
        ours, out = checked(count([sumwise, "-a", algorithm, "empty"], OURS_CPU), "sumwise empty")
        theirs, peer_out = checked(count([box, APPLET[algorithm], "empty"], PEER_CPU), "applet empty")
        if out.split()[0] != peer_out.split()[0]:
            row(f"start-up {algorithm} insns, 24Kc", "wrong digest", "-", "-", False)
            continue
        record("walk", ours, measure=f"startup_{algorithm}", tool="ours", core=CORE)
        record("walk", theirs, measure=f"startup_{algorithm}", tool="busybox", core=CORE)
        ratio_row(f"start-up {algorithm} insns, 24Kc", ours, theirs, goal)


def cpu_seconds_capped(cmd, cap):
    """CPU seconds (user and system) of one run, output discarded; None if it ran past cap wall seconds."""
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    deadline = time.monotonic() + cap
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            os.killpg(proc.pid, signal.SIGKILL)
            os.wait4(proc.pid, 0)
            return None
        time.sleep(0.05)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{' '.join(cmd)}: status {os.waitstatus_to_exitcode(status)}: "
                           f"{proc.stderr.read().decode(errors='replace')[:300]}")
    return usage.ru_utime + usage.ru_stime


def deep_rows(host_sumwise):
    seconds = {}
    for every_level in (True, False):
        where = "file at every level" if every_level else "files at the bottom"
        key = "every_level" if every_level else "bottom"
        for depth in DEPTHS:
            tree = fresh(os.path.join(WORK, f"chain-{depth}-{key}"),
                         lambda p: make_chain(p, depth, every_level))
            t = cpu_seconds_capped([host_sumwise, "-a", "crc32", tree], DEEP_CAP_SECONDS)
            seconds[key, depth] = t
            if t is None:
                record("deep", None, depth=depth, files=key, stopped_at=DEEP_CAP_SECONDS)
            else:
                record("deep", t, depth=depth, files=key)
            measure = f"{depth:,} deep, {where}, host"
            goal = every_level and depth == DEPTHS[-1] and not QUICK
            ok = (t is not None and t < DEEP_LIMIT_SECONDS) if goal else None
            shown = f"{t:.2f} s" if t is not None else f"> {DEEP_CAP_SECONDS} s"
            row(measure, shown, f"< {DEEP_LIMIT_SECONDS:g} s" if goal else "-", "-", ok)
        low, high = (seconds[key, d] for d in DEPTHS)
        expected = DEPTHS[1] / DEPTHS[0]
        measure = f"{DEPTHS[1] // 1000}k / {DEPTHS[0] // 1000}k deep time, {where}"
        if low is None or high is None:
            row(measure, f"> {DEEP_CAP_SECONDS / low:.1f}" if low else "-", f"~{expected:g}", "-", False)
            continue
        growth = high / low if low else float("inf")
        row(measure, f"{growth:.2f}", f"~{expected:g}", "-", growth <= expected * LINEAR_LIMIT)


def memory_row(host_sumwise):
    many = fresh(os.path.join(WORK, f"names-{NAMES}"), lambda p: make_empty_files(p, NAMES, "n", 7))
    few = fresh(os.path.join(WORK, f"names-{FEW_NAMES}"), lambda p: make_empty_files(p, FEW_NAMES, "n", 7))
    # The least of a few runs: the dynamic loader's pages vary by tens of KiB.
    peak = {}
    for tree in (many, few):
        runs = [run_measured([host_sumwise, "-a", "crc32", tree]) for _ in range(3)]
        if any(proc.returncode != 0 for _, _, proc in runs):
            raise RuntimeError(f"sumwise {tree}: {runs[0][2].stderr.decode(errors='replace')[:300]}")
        peak[tree] = min(kib for _, kib, _ in runs)
    per_name = (peak[many] - peak[few]) * 1024 / (NAMES - FEW_NAMES)
    record("memory_per_name", per_name, names=NAMES)
    row(f"peak RSS per name, {NAMES:,} in one directory", f"{per_name:.1f} B",
        f"< {BYTES_PER_NAME_GOAL} B", f"{BYTES_PER_NAME_GOAL / per_name:.2f}", per_name <= BYTES_PER_NAME_GOAL)


def guarded(measure, rows, *args):
    """Runs one group of rows; a run that fails is a row that says so, and the others still run."""
    try:
        rows(*args)
        return 0
    except (RuntimeError, OSError, subprocess.CalledProcessError) as e:
        row(measure, "failed", "-", "-", False)
        print(f"  {measure}: {e}")
        return 1


def main():
    os.makedirs(WORK, exist_ok=True)
    status = 0
    sumwise = os.path.join(BUILD, TARGET, "bin", "sumwise")
    host_sumwise = os.path.join(BUILD, "host", "bin", "sumwise")
    if not os.path.exists(sumwise):
        row("walk insns, 24Kc", "not built", "-", "-", None)
    elif shutil.which("qemu-mipsel") is None:
        row("walk insns, 24Kc", "-", "-", "-", None)
        print("  (needs the dynamic qemu-mipsel: package qemu-user)")
    else:
        box = busybox(TARGET)
        if box is None:
            row("walk insns, 24Kc", "-", "peer unavailable", "-", None)
        else:
            box = os.path.abspath(box)
            status |= guarded("per empty file", per_file_rows, sumwise, Peer(box))
            status |= guarded("per -c line", per_line_rows, sumwise, box)
            status |= guarded("start-up", startup_rows, sumwise, box)
            fresh(os.path.join(WORK, "root"), make_mock_root)
            # A router's root was written long before it is walked: sumwise
            # reuses a digest only for a file last changed more than two whole
            # seconds before its run, so a tree made just now waits that long.
            time.sleep(max(0.0, last_made + 3.5 - time.time()))
            status |= guarded("mock root", mock_root_rows, sumwise, Peer(box))
    if not os.path.exists(host_sumwise):
        row("deep chains and memory, host", "not built", "-", "-", None)
        return status
    status |= guarded("deep chains", deep_rows, host_sumwise)
    status |= guarded("memory per name", memory_row, host_sumwise)
    return status


if __name__ == "__main__":
    sys.exit(main())
