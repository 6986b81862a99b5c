#!/usr/bin/env bash
# The live monitor against `watch -n 0.2 df`, on the same machine and mounts, each
# in a pseudo-terminal of its own: the bytes sent to the terminal and the CPU time
# per refresh once the first screen is drawn. Goals for the monitor: under 100
# bytes and under 0.5 ms of CPU per pass in which nothing but the title colour and
# the clock changes.
#   bench/monitor_vs_watch.sh [path/to/tarvole] [seconds]
# TARVOLE_DRIVES, when set, is passed on (e.g. "C=/dev;D=/dev/shm"), and df is
# then asked about the same directories only, so both watch the same drives.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
tarvole=${1:-${TARVOLE:-$here/build/tarvole}}
seconds=${2:-10}
[ -x "$tarvole" ] || { echo "no tarvole binary at $tarvole (build it, or pass its path)" >&2; exit 2; }
command -v watch >/dev/null || { echo "watch is missing: scripts/ensure-packages.sh test (procps)" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 2; }

exec python3 - "$tarvole" "$seconds" <<'PY'
import fcntl, os, pty, select, signal, struct, sys, termios, time

tarvole, seconds = sys.argv[1], float(sys.argv[2])
warmup = 1.0  # the first screen, drawn in full, is left out
rows, cols = 40, 80

def run(argv, stop, key_first=False):
    """Runs argv on a new pty; returns (bytes after warm-up, window seconds,
    output after warm-up, CPU seconds of the whole run, children included)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.environ.setdefault("LANG", "C.UTF-8")
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    if key_first:
        os.write(fd, b"q")
    start = time.monotonic()
    after = bytearray()
    window_start = None
    done = False
    while not done:
        now = time.monotonic()
        if now - start >= (0 if key_first else seconds + warmup):
            break
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                done = True
            elif now - start >= warmup:
                if window_start is None:
                    window_start = now
                after += data
    window = time.monotonic() - (window_start or start)
    if not done:
        stop(pid, fd)
    # Drain until the child has gone, so it never blocks on a full pty.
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
    return bytes(after), window, usage.ru_utime + usage.ru_stime

def press_key(pid, fd):
    os.write(fd, b"q")

def interrupt(pid, fd):
    os.kill(pid, signal.SIGINT)

# The monitor: every pass redraws its title in a new colour, so the passes in the
# window are the titles sent in it. The CPU of start-up (mount table, drive
# classification) is that of a run ended by a key typed before the first pass.
_, _, cpu_start = run([tarvole, "/R", "/NOBIP"], press_key, key_first=True)
monitor = {}
for extra in ([], ["/D"]):
    out, window, cpu = run([tarvole, "/R", "/NOBIP"] + extra, press_key)
    passes = out.count(b"Tarvole")
    all_passes = passes + int(warmup / 0.2)
    monitor[" ".join(["/R"] + extra)] = (len(out) / max(passes, 1), (cpu - cpu_start) / all_passes * 1000, passes)

df_cmd = ["df"]
if os.environ.get("TARVOLE_DRIVES"):
    df_cmd += [pair.split("=", 1)[1] for pair in os.environ["TARVOLE_DRIVES"].split(";") if "=" in pair]

# watch: one refresh per 0.2 s plus the time df itself takes (its median; a df
# that hangs on a dead mount makes the comparison meaningless, and says so).
import statistics, subprocess
walls = []
for _ in range(15):
    t0 = time.monotonic()
    try:
        subprocess.run(df_cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=2)
    except subprocess.TimeoutExpired:
        sys.exit("df did not answer within 2 s (a hung mount?): no comparison")
    walls.append(time.monotonic() - t0)
df_wall = statistics.median(walls)
wout, wwindow, wcpu = run(["watch", "-n", "0.2"] + df_cmd, interrupt)
refreshes = wwindow / (0.2 + df_wall)
all_refreshes = (wwindow + warmup) / (0.2 + df_wall)

print(f"terminal {cols}x{rows}, {seconds:.0f} s measured after a {warmup:.0f} s warm-up")
for args, (b, c, n) in monitor.items():
    print(f"tarvole {args:<12} {b:8.1f} bytes/pass     {c:6.3f} ms CPU/pass     ({n} passes measured)")
print(f"watch -n 0.2 {' '.join(df_cmd)}\n                   {len(wout) / refreshes:8.1f} bytes/refresh  {wcpu / all_refreshes * 1000:6.3f} ms CPU/refresh"
      f"  (watch and df, about {refreshes:.0f} refreshes)")
print("goals for tarvole: < 100 bytes and < 0.5 ms of CPU per unchanged pass")
PY
