#!/bin/busybox sh
# /init of the full-system guests: one "CHECK PASS|FAIL name" line per check,
# INFO lines, then the end marker; then the machine reboots, which ends qemu
# (-no-reboot). Per-arch expectations come from /expect (made on the host).
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs -o size=64m tmp /tmp
mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
# Our own /dev, so that a check can take /dev/urandom away.
mount -t tmpfs -o size=1m dev /dev
mknod /dev/null c 1 3; mknod /dev/zero c 1 5; mknod /dev/urandom c 1 9
mknod /dev/console c 5 1
. /expect/env
echo "INFO kernel $(uname -r) $(uname -m)"
# What the ARM kernels report of the core: the digests choose their code by it.
features=$(sed -n 's/^Features[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
[ -z "$features" ] || echo "INFO cpu features" $features
cd /tmp

check() { # NAME COMMAND...: the command's output is the reason when it fails
    name=$1; shift
    if "$@" >/tmp/why 2>&1; then echo "CHECK PASS $name"
    else echo "CHECK FAIL $name: $(head -c 400 /tmp/why | tr '\n' '|')"; fi
}
same() { # FILE EXPECTED
    cmp -s "$1" "$2" && return 0
    echo "got:"; head -c 300 "$1"; echo "expected:"; head -c 300 "$2"; return 1
}
is() { # WHAT GOT EXPECTED
    [ "$2" = "$3" ] && return 0
    echo "$1: got '$2', expected '$3'"; return 1
}
# Waits until PID holds PATH open (a minute at most, however loaded the host)
# and prints that descriptor's fdinfo flags.
open_flags() {
    i=0
    while [ $i -lt 1200 ]; do
        for fd in /proc/$1/fd/*; do
            if [ "$(readlink "$fd")" = "$2" ]; then
                sed -n 's/^flags:[[:space:]]*//p' /proc/$1/fdinfo/${fd##*/}; return
            fi
        done
        sleep 0.05; i=$((i + 1))
    done
    echo "never opened"
}

# --- Digests: each algorithm lists a file and checks the list once. ---
digest() {
    sumwise -a $1 /data/fox >out || return 1
    same out /expect/digest.$1 || return 1
    sumwise -a $1 -c out >ok || return 1
    is check "$(cat ok)" "/data/fox: OK"
}
check digest-crc32 digest crc32
check digest-md5 digest md5
check digest-sha1 digest sha1
check digest-sha224 digest sha224
check digest-sha256 digest sha256
check digest-sha384 digest sha384
check digest-sha512 digest sha512
check digest-sha512224 digest sha512224
check digest-sha512256 digest sha512256

# --- Open flags as the kernel keeps them (octal, arch's own bit values). ---
pipesplit_flags() {
    rm -f in copy; mkfifo in
    pipesplit /tmp/copy <in >/dev/null & pid=$!
    exec 5>in
    got=$(open_flags $pid /tmp/copy)
    exec 5>&-; wait $pid
    is "pipesplit's file" "$got" "$FLAGS_APPEND"
}
sumwise_flags() {
    rm -f ff; mkfifo ff
    sumwise ff >out & pid=$!
    exec 5>ff
    got=$(open_flags $pid /tmp/ff)
    printf abc >&5; exec 5>&-; wait $pid || return 1
    is "sumwise's input" "$got" "$FLAGS_READ" && same out /expect/fifo.sha256
}
check open-flags-pipesplit pipesplit_flags
check open-flags-sumwise sumwise_flags

# --- pipesplit's file and input rules. ---
mode_under() { # UMASK MODE
    rm -f m; (umask $1; echo x | pipesplit m >/dev/null) || return 1
    is "mode under umask $1" "$(stat -c %a m)" $2
}
check mode-umask-022 mode_under 022 755
check mode-umask-077 mode_under 077 700
appends() {
    printf 'old\n' >a; printf 'new\n' | pipesplit a >/dev/null || return 1
    is contents "$(cat a)" "old
new"
}
check append-keeps-contents appends
refuses() { # INPUT
    rm -f r; pipesplit r <$1 >/dev/null 2>err; st=$?
    is status $st 1 || return 1
    grep -qE '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} The command is intended to work with pipes\.$' err || { cat err; return 1; }
    [ ! -e r ] || { echo "r created"; return 1; }
}
check refuse-regular-file refuses /data/fox
check refuse-dev-null refuses /dev/null
broken_pipe() {
    rm -f b; printf 'one\ntwo\n' | sysh epipe /bin/pipesplit b; st=$?
    is status $st 141 && is file "$(cat b)" ""
}
check broken-pipe-141 broken_pipe
# A terminating signal waits for the line in hand: its write into a full FIFO
# is finished, whole, and then the signal ends the run.
midline() { # SIGNAL
    rm -f mid; is "signal $1 mid-line" "$(sysh midline $1 /bin/pipesplit /tmp/mid)" "got 30001, signal $1"
}
check signal-waits-for-line-term midline 15
check signal-waits-for-line-int midline 2
check signal-waits-for-line-hup midline 1
# Standard output closed and no /dev/null to hold it: the file still gets
# each line once, and the lost output is reported.
no_dev_null() {
    rm -f once; mv /dev/null /dev/null.away
    printf 'one\ntwo\n' | pipesplit once >&- 2>err; st=$?
    mv /dev/null.away /dev/null
    is status $st 1 && is file "$(cat once)" "one
two" && grep -q 'write standard output: bad file descriptor$' err || { cat err; return 1; }
}
check closed-stdout-without-dev-null no_dev_null

# --- Walks skip FIFOs and devices; error texts with MIPS's own numbers. ---
walk() {
    rm -rf w; mkdir w; printf 'walk\n' >w/a; mkfifo w/fifo; mknod w/null c 1 3
    sumwise w >out && same out /expect/walk.sha256
}
check walk-skips-fifo-and-device walk
errtext() { # PATH TEXT
    printf '00  %s\n' "$1" >list; sumwise -c list >/dev/null 2>err; st=$?
    is status $st 4 && is message "$(head -n 1 err)" "can't check line 1 of list: can't hash $1: open $1: $2"
}
ln -s loop loop
check error-eloop errtext loop/x "too many levels of symbolic links"
check error-enametoolong errtext $LONGNAME "file name too long"

# --- Past 4 GiB on tmpfs. ---
append_4g() {
    rm -f big; sysh truncate big 4294967296 || return 1
    printf 'tail\n' | pipesplit big >/dev/null || return 1
    is size "$(sysh size big)" 4294967301 && is end "$(sysh tail big 5)" tail
}
check append-past-4gib append_4g
sparse_4g() {
    rm -f big; sysh truncate big 4294967297 || return 1
    sumwise -a crc32 big >out && is listing "$(cat out)" "$CRC32_4G1  big"
}
check sparse-4gib-plus-1 sparse_4g
rm -f big

# --- As on a Linux 4.4 kernel (seccomp answers newer calls with ENOSYS). ---
old_probe() { # PROFILE EXPECTED
    is probe "$(sysh $1 /bin/sysh probe)" "$2"
}
check old-kernel-filter old_probe old44 "statx=ENOSYS getrandom=present"
check old-kernel-filter-nogetrandom old_probe old44-nogetrandom "statx=ENOSYS getrandom=ENOSYS"
old_sumwise() {
    sysh old44 /bin/sumwise -a sha256 /data/fox >out && same out /expect/digest.sha256 &&
    sysh old44 /bin/sumwise -a sha256 -c out >ok && is check "$(cat ok)" "/data/fox: OK"
}
check old-kernel-sumwise old_sumwise
old_pipesplit() {
    rm -f c; printf 'a\r\nb' | sysh old44 /bin/pipesplit c >out || return 1
    is stdout "$(cat out)" "a
b" && is file "$(cat c)" "a
b" || return 1
    # The time stamp through the clock calls of before 64-bit time (the 32-bit
    # guests; AArch64's were 64-bit from the start).
    sysh old44 /bin/pipesplit c </dev/null 2>err
    grep -qE "^$(date +%Y/%m/%d) [0-9:]{8} The command is intended to work with pipes\.\$" err || { cat err; return 1; }
}
check old-kernel-pipesplit old_pipesplit
old_pwsmith() { # PROFILE
    h=$(sysh $1 /bin/pwsmith hash 'pw' 4) || { echo "$h"; return 1; }
    is cost "$(sysh $1 /bin/pwsmith cost "$h")" 4 &&
    is match "$(sysh $1 /bin/pwsmith match pw "$h")" yes
}
check old-kernel-pwsmith old_pwsmith old44
check no-getrandom-pwsmith-urandom old_pwsmith old44-nogetrandom
no_random() {
    mv /dev/urandom /dev/urandom.away
    sysh old44-nogetrandom /bin/pwsmith hash pw 4 >out 2>err; st=$?
    mv /dev/urandom.away /dev/urandom
    is status $st 2 && is stdout "$(cat out)" "" &&
    is message "$(cat err)" "open /dev/urandom: no such file or directory"
}
check no-getrandom-no-urandom no_random
# A salt only from the kernel's generator: a regular file left at the device's
# path (a boot script's "cat seed > /dev/urandom" before the node existed) is
# refused, as are another device and a named pipe (not waited on).
not_urandom() { # HOW
    mv /dev/urandom /dev/urandom.away
    case $1 in
        file) printf 'seed seed seed seed\n' >/dev/urandom ;;
        zero) mknod /dev/urandom c 1 5 ;;
        fifo) mkfifo /dev/urandom ;;
    esac
    sysh old44-nogetrandom /bin/pwsmith hash pw 4 >out 2>err; st=$?
    rm -f /dev/urandom; mv /dev/urandom.away /dev/urandom
    is status $st 2 && is stdout "$(cat out)" "" &&
    is message "$(cat err)" "open /dev/urandom: not the kernel's random device"
}
check no-getrandom-urandom-a-file not_urandom file
check no-getrandom-urandom-another-device not_urandom zero
check no-getrandom-urandom-a-named-pipe not_urandom fifo
# An alarm armed before exec still ends a hash that would run for days.
callers_alarm() {
    is end "$(sysh alarm 2 /bin/pwsmith hash pw 31)" "signal 14"
}
check caller-alarm-ends-pwsmith callers_alarm

# --- After 2038. ---
late_files() {
    rm -rf t; mkdir t; printf 'x\n' >t/x; printf 'y\n' >t/y
    sysh touch $LATE t/x t/y || return 1
    is mtime "$(sysh mtime t/x)" $LATE || return 1
    sumwise t >list && same list /expect/late.sha256 &&
    sumwise -c list >ok && is check "$(cat ok)" "t/x: OK
t/y: OK"
}
check files-after-2038 late_files
late_stamp() {
    sysh settime $LATE || return 1
    cat /data/long | { pipesplit s >/dev/null 2>err; echo $? >st; }; st=$(cat st)
    is status $st 1 || return 1
    grep -qE "^$LATE_STAMP:[0-9]{2} input line too long\$" err || { cat err; return 1; }
}
check clock-after-2038-stamp late_stamp

# FP instructions the MIPS kernel emulated for one run of each tool: none for
# tools built without any (a count for the log, not a check, as cores with an
# FPU and kernels without the emulator differ).
if [ -r /sys/kernel/debug/mips/fpuemustats/emulated ]; then
    for t in "/bin/busybox true" "/bin/sysh probe" "/bin/sumwise -a sha512 /data/fox" \
             "/bin/pwsmith hash pw 4" "/bin/pipesplit fp"; do
        echo "INFO fp-emulated $(sysh fpemu $t) by $t"
    done
fi
echo "SYSTEM-CHECKS-END"
reboot -f
