#!/usr/bin/env bash
# The live monitor against `watch -n 0.2 df`, on the same drives, each on a
# pseudo-terminal of its own: the CPU time and the bytes sent per pass once
# the first screen is drawn.
#
#   bench/monitor_vs_watch.sh [path/to/tarvole] [seconds] [path/to/monitor_floor]
#
# The floor (bench/monitor_floor.cpp, which make bench builds) makes the system
# calls of one unchanged pass and nothing else: what a pass cannot cost less
# than on this machine, the wake-up every 200 ms included.
#
# TARVOLE_DRIVES, when set, is passed on (e.g. "C=/dev/shm;D=/run"), and df
# is then asked about the same directories only.
#
# The monitor's CPU is the kernel's own count of the time its tasks ran, read
# from /proc/<pid>/task/<tid>/schedstat at the start and the end of the
# measured window, for the program and every helper process it has started
# (its children): the helpers are never reaped, so the CPU times of a wait()
# would leave them out. A helper reaped within the window is counted through
# the program's children's times. Passes are counted by their titles. For
# watch, whose df runs come and go within a millisecond, the CPU is that of
# the whole run as wait() gives it (watch and every df it ran), divided by the
# refreshes, which a counter beside each df counts exactly. Bytes: all that
# was sent in the window by the passes in it, and what most passes send (the
# median pass: one in which nothing changed but the title's colour).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
tarvole=${1:-${TARVOLE:-$here/build-run/tarvole}}
seconds=${2:-10}
floor=${3:-}
[ -x "$tarvole" ] || { echo "no tarvole binary at $tarvole (build it, or pass its path)" >&2; exit 2; }
command -v watch >/dev/null || { echo "watch is missing: scripts/ensure-packages.sh test (procps)" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 2; }

exec python3 - "$tarvole" "$seconds" "$floor" <<'PY'
import fcntl, os, pty, select, shlex, signal, struct, sys, tempfile, termios, time

tarvole, seconds, floor = sys.argv[1], float(sys.argv[2]), sys.argv[3]
warmup = 1.0  # the first screen, drawn in full, is left out
rows, cols = 40, 80
tick = os.sysconf("SC_CLK_TCK")


def spawn(argv):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.environ.setdefault("LANG", "C.UTF-8")
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    return pid, fd


def read_for(fd, until, answer):
    """What the program writes until `until`; the cursor query is answered."""
    out = bytearray()
    while True:
        left = until - time.monotonic()
        if left <= 0:
            return bytes(out)
        ready, _, _ = select.select([fd], [], [], min(left, 0.05))
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            return bytes(out)
        if not data:
            return bytes(out)
        out += data
        if answer and b"\x1b[6n" in data:
            os.write(fd, b"\x1b[1;1R")


def children(pid):
    out = set()
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/children") as f:
                out.update(int(c) for c in f.read().split())
    except OSError:
        pass
    return out


def run_ns(pid):
    """Nanoseconds each task of the process and of its descendants has run."""
    out = {}
    todo = [pid]
    while todo:
        p = todo.pop()
        try:
            for tid in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{tid}/schedstat") as f:
                    out[(p, int(tid))] = int(f.read().split()[0])
        except OSError:
            continue
        todo.extend(children(p))
    return out


def reaped_ns(pid):
    # Fields 16 and 17 of /proc/<pid>/stat: the CPU of the children it reaped.
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[13]) + int(fields[14])) * 1e9 / tick


def drain_and_reap(pid, fd):
    status = None
    while status is None:
        try:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                os.read(fd, 65536)
        except OSError:
            pass
        wpid, st, usage = os.wait4(pid, os.WNOHANG)
        if wpid == pid:
            status = st
    os.close(fd)
    return usage


def monitor(argv):
    pid, fd = spawn(argv)
    start = time.monotonic()
    read_for(fd, start + warmup, True)
    before, reaped_before = run_ns(pid), reaped_ns(pid)
    out = read_for(fd, time.monotonic() + seconds, True)
    after, reaped_after = run_ns(pid), reaped_ns(pid)
    os.write(fd, b"q")
    drain_and_reap(pid, fd)
    passes = out.count(b"Tarvole")
    # Each pass rewrites the title: what lies between two titles is one pass.
    cuts = [i for i in range(len(out)) if out.startswith(b"Tarvole", i)]
    sizes = sorted(b - a for a, b in zip(cuts, cuts[1:]))
    typical = sizes[len(sizes) // 2] if sizes else 0
    program = sum(v - before.get(k, 0) for k, v in after.items() if k[0] == pid)
    helpers = sum(v - before.get(k, 0) for k, v in after.items() if k[0] != pid) + reaped_after - reaped_before
    helper_count = len({k[0] for k in after if k[0] != pid})
    return passes, len(out) / max(passes, 1), typical, program / max(passes, 1) / 1e6, helpers / max(passes, 1) / 1e6, helper_count


df_args = []
if os.environ.get("TARVOLE_DRIVES"):
    df_args = [pair.split("=", 1)[1] for pair in os.environ["TARVOLE_DRIVES"].split(";") if "=" in pair]
drives = f"{len(df_args)} drives of TARVOLE_DRIVES" if df_args else "its own drives"

print(f"live monitor, {drives}, on a terminal of {cols}x{rows}: {seconds:.0f} s measured after a {warmup:.0f} s warm-up")
for extra in ([], ["/D"]):
    passes, per_pass, typical, program, helpers, helper_count = monitor([tarvole, "/R", "/NOBIP"] + extra)
    args = " ".join(["/R"] + extra)
    plural = "s" if helper_count != 1 else ""
    print(f"  tarvole {args:<6}   {program + helpers:6.3f} ms CPU per pass (program {program:.3f}, {helper_count} helper{plural} "
          f"{helpers:.3f}), {per_pass:5.1f} bytes per pass ({typical} in most), {passes} passes")

if floor:
    passes, per_pass, typical, program, helpers, helper_count = monitor([floor])
    print(f"  floor: its calls  {program + helpers:6.3f} ms CPU per pass (a loop of one unchanged pass's system calls alone), "
          f"{typical} bytes per pass, {passes} passes")

with tempfile.TemporaryDirectory() as d:
    counter = f"{d}/refreshes"
    command = f"echo >> {shlex.quote(counter)}; df " + " ".join(shlex.quote(a) for a in df_args)
    pid, fd = spawn(["watch", "-n", "0.2", command])
    start = time.monotonic()
    read_for(fd, start + warmup, False)
    with open(counter) as f:
        first = len(f.read().splitlines())
    out = read_for(fd, time.monotonic() + seconds, False)
    with open(counter) as f:
        window = len(f.read().splitlines()) - first
    os.kill(pid, signal.SIGINT)
    usage = drain_and_reap(pid, fd)
    with open(counter) as f:
        total = len(f.read().splitlines())
cpu = (usage.ru_utime + usage.ru_stime) * 1000 / max(total, 1)
print(f"  watch -n 0.2 df {cpu:6.3f} ms CPU per refresh (watch, sh and df), {len(out) / max(window, 1):6.1f} bytes per refresh, "
      f"{window} refreshes")
PY
