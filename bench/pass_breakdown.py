#!/usr/bin/env python3
"""Where one single pass of tarvole goes, in microseconds: the medians of many
runs traced by the kernel, stage by stage.

    bench/pass_breakdown.py [--runs N] [--terminal pipe|answers|silent] [BINARY [ARG...]]

BINARY defaults to build-run/tarvole, best the stripped installed one (make
install PREFIX=...); its arguments default to /NOBIP. TARVOLE_DRIVES is passed
on when set. Output goes into a pipe, or to a pseudo-terminal that answers the
program's queries at once (answers) or never (silent).

How: ftrace's system-call and scheduler events (raw_syscalls, sched) give
each system call's time to the microsecond at the cost of well under a
microsecond each (the traced total is that much above an untraced run's), but
not their arguments; one run under strace gives the same sequence with its
arguments, and the two are lined up call by call. Each
system call is put in a stage by what it touches (the mount table, sysfs, the
terminal, the time zone file, the helper's futex...), and the time before it,
the program's own work leading up to it, goes with it: so parsing the mount
table counts with the sysfs reads that follow it, and building the table with
the write that sends it. Before main(): from execve's return to the C
library's last start-up call (the RELRO mprotect). Exit: from the last write
until the process is gone (the scheduler sees it a zombie).

Needs: root, ftrace (tracefs; mounted in a private mount namespace if it is not
mounted), strace, python3. It traces in an ftrace instance of its own and
leaves the global tracer alone.
"""
import argparse
import difflib
import os
import pty
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRACEFS = "/sys/kernel/tracing"
UNISTD = "/usr/include/x86_64-linux-gnu/asm/unistd_64.h"

# The stages of the report, in the order of a pass.
STAGES = [
    "exec (the kernel's execve)",
    "C library and C++ start-up, before main()",
    "main() to the mount table",
    "  terminal probe",
    "  helper board mapping",
    "  stuck record",
    "mount table",
    "parse and classify (sysfs)",
    "signal handlers",
    "time zone",
    "helper creation",
    "round trips to the helper",
    "questions asked directly",
    "current drive",
    "drawing",
    "exit",
]
SUB = {"  terminal probe", "  helper board mapping", "  stuck record"}

EVENT = re.compile(r"^\s*.{1,16}?-(?P<pid>\d+)\s+\[\d+\]\s+\S+\s+(?P<ts>\d+\.\d+):\s+(?P<name>\w+):\s*(?P<rest>.*)$")
STRACE = re.compile(r"^(?P<pid>\d+)\s+(?P<name>\w+)\((?P<args>.*)$")


def die(why):
    sys.exit(f"pass_breakdown: {why}")


def syscall_names():
    names = {}
    with open(UNISTD) as f:
        for line in f:
            m = re.match(r"#define __NR_(\w+)\s+(\d+)", line)
            if m:
                names[int(m.group(2))] = m.group(1)
    return names


def drain(fd, answer):
    """Reads what the program writes; answers a terminal's queries if asked."""
    tail = b""
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:
            return
        if not data:
            return
        if not answer:
            continue
        tail = (tail + data)[-64:]
        reply = b""
        if b"\x1b[6n" in tail:
            reply += b"\x1b[1;1R"
        for m in re.finditer(rb"\x1b\[\?(\d+)\$p", tail):
            reply += b"\x1b[?" + m.group(1) + b";2$y"
        if reply:
            tail = b""
            try:
                os.write(fd, reply)
            except OSError:
                return


def launch(argv, terminal):
    """Runs argv once with its output in a pipe or on a pseudo-terminal;
    returns its wall time in seconds."""
    if terminal == "pipe":
        r, w = os.pipe()
        reader = threading.Thread(target=drain, args=(r, False))
        reader.start()
        start = time.monotonic()
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=w, stderr=subprocess.DEVNULL)
        os.close(w)
        p.wait()
        end = time.monotonic()
        reader.join()
        os.close(r)
        return end - start
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.setdefault("TERM", "xterm-256color")
        os.execvp(argv[0], argv)
    drain(fd, terminal == "answers")
    os.waitpid(pid, 0)
    end = time.monotonic()
    os.close(fd)
    return end - start


class Instance:
    """An ftrace instance of our own."""

    def __init__(self):
        self.path = f"{TRACEFS}/instances/tarvole_breakdown_{os.getpid()}"
        os.mkdir(self.path)
        self.write("trace_clock", "mono")
        self.write("buffer_size_kb", "4096")
        self.write("options/event-fork", "1")
        self.write("set_event", "raw_syscalls:sys_enter\nraw_syscalls:sys_exit\nsched:sched_process_exec\n"
                                "sched:sched_process_fork\nsched:sched_switch")

    def write(self, name, text):
        with open(f"{self.path}/{name}", "w") as f:
            f.write(text + "\n")

    def read(self):
        with open(f"{self.path}/trace") as f:
            return f.read()

    def close(self):
        try:
            self.write("tracing_on", "0")
            self.write("set_event", "")
            os.rmdir(self.path)
        except OSError:
            pass


def traced_run(instance, argv, terminal):
    instance.write("tracing_on", "0")
    instance.write("trace", "")
    # The shell names itself, starts the tracing and becomes the program.
    prologue = f"echo $$ > {instance.path}/set_event_pid; echo 1 > {instance.path}/tracing_on; exec \"$@\""
    launch(["/bin/sh", "-c", prologue, "sh"] + argv, terminal)
    instance.write("tracing_on", "0")
    return instance.read()


def ftrace_calls(text, binary):
    """The traced program's system calls: per process, in order, each as
    [nr, enter, exit]; the main process's pid, its exec and its end."""
    events = []
    for line in text.splitlines():
        m = EVENT.match(line)
        if m and not line.startswith("#"):
            events.append((float(m.group("ts")), int(m.group("pid")), m.group("name"), m.group("rest")))
    execs = [k for k, e in enumerate(events) if e[2] == "sched_process_exec" and f"filename={binary} " in e[3] + " "]
    if not execs:
        return None
    pid = events[execs[-1]][1]
    procs = {pid}
    calls = {pid: []}
    open_call = {}
    gone = None
    # From the execve that led to the program.
    start = max(k for k in range(execs[-1] + 1) if events[k][1] == pid and events[k][2] == "sys_enter"
                and events[k][3].startswith("NR 59 "))
    for ts, who, name, rest in events[start:]:
        if name == "sched_process_fork" and who in procs:
            child = int(re.search(r"child_pid=(\d+)", rest).group(1))
            procs.add(child)
            calls[child] = []
        if who not in procs:
            continue
        if name == "sys_enter":
            nr = int(rest.split()[1])
            call = [nr, ts, None, rest]
            calls[who].append(call)
            open_call[who] = call
        elif name == "sys_exit" and who in open_call:
            open_call.pop(who)[2] = ts
        elif name == "sched_switch" and re.search(rf"prev_pid={pid} .*prev_state=[ZX]", rest):
            gone = ts
            break
    if gone is None:
        return None
    return pid, calls, gone


def strace_calls(argv, terminal, names):
    """One run under strace: per process (in order of appearance), the list
    of (name, text) of its system calls."""
    with tempfile.TemporaryDirectory() as d:
        out = f"{d}/strace"
        launch(["strace", "-f", "-qq", "-s", "256", "-o", out] + argv, terminal)
        procs = {}
        pending = {}
        with open(out) as f:
            for line in f:
                m = re.match(r"^(\d+)\s+(.*)$", line.rstrip("\n"))
                if not m:
                    continue
                pid, text = int(m.group(1)), m.group(2)
                if "<unfinished ...>" in text:
                    pending[pid] = text.replace("<unfinished ...>", "")
                    continue
                r = re.match(r"^<\.\.\. (\w+) resumed>(.*)$", text)
                if r:
                    text = pending.pop(pid, r.group(1) + "(") + r.group(2)
                c = re.match(r"^(\w+)\(", text)
                if not c:
                    continue
                procs.setdefault(pid, []).append((c.group(1), text))
    order = list(procs)
    return [procs[p] for p in order]


class Classifier:
    """Puts each system call of the program in a stage by what it touches."""

    def __init__(self):
        self.fds = {}
        self.main_started = False

    def stage(self, name, text):
        path = re.search(r'"([^"]*)"', text)
        path = path.group(1) if path else ""
        result = re.search(r"= (-?\d+)", text.rsplit(")", 1)[-1] if ")" in text else "")
        fd_arg = re.match(r"\w+\((\d+)", text)
        fd_stage = self.fds.get(int(fd_arg.group(1))) if fd_arg else None
        stage = None
        if name in ("execve", "execveat"):
            stage = STAGES[0]
        elif not self.main_started:
            stage = STAGES[1]
            if name == "mprotect" and "PROT_READ)" in text:
                self.main_started = True
        elif "mountinfo" in path or name in ("listmount", "statmount") or (name == "poll" and "POLLPRI" in text):
            stage = "mount table"
        elif path.startswith("/sys/") or (path and fd_stage == "parse and classify (sysfs)"):
            stage = "parse and classify (sysfs)"
        elif "/dev/tty" in path or (name == "ioctl" and re.search(r"TCGETS|TIOCGWINSZ|TCSETS|TIOCGPGRP", text)):
            stage = "  terminal probe"
        elif name == "mmap" and "MAP_SHARED|MAP_ANONYMOUS" in text:
            stage = "  helper board mapping"
        elif ("tarvole-" in path or path.endswith("/tarvole") or "stuck" in path or re.match(r"/proc/\d+/stat$", path)
              or re.match(r"/run/user/\d+$", path) or name in ("geteuid", "getresuid", "getresgid")):
            stage = "  stuck record"
        elif "localtime" in path or "zoneinfo" in path:
            stage = "time zone"
        elif name in ("rt_sigaction", "sigaltstack"):
            stage = "signal handlers"
        elif name in ("clone", "clone3", "fork", "vfork") or (name == "mmap" and "MAP_STACK" in text):
            stage = "helper creation"
        elif name in ("futex", "wait4"):
            stage = "round trips to the helper"
        elif name == "getcwd" or "/fdinfo/" in path or (name == "openat" and path == "."):
            stage = "current drive"
        elif name in ("statfs", "fstatfs", "statx") or "FS_IOC_GETFSLABEL" in text or \
                (name == "openat" and "O_DIRECTORY" in text and not path.startswith("/dev/disk")):
            stage = "questions asked directly"
        elif name in ("write", "writev") and re.match(r"\w+\((1|2),", text):
            stage = "drawing"
        elif name in ("exit_group", "exit"):
            stage = "exit"
        elif fd_stage:
            stage = fd_stage
        if name in ("openat", "open") and result and int(result.group(1)) >= 0 and stage:
            self.fds[int(result.group(1))] = stage
        if name == "close" and fd_arg:
            closed = self.fds.pop(int(fd_arg.group(1)), None)
            stage = stage or closed
        return stage


def breakdown(pid, calls, gone, straced, names):
    """Microseconds per stage of one traced run."""
    main = calls[pid]
    reference = straced[0]
    helper_refs = straced[1:]
    # Line the traced calls up with strace's by their names.
    a = [names.get(c[0], str(c[0])) for c in main]
    b = [n for n, _ in reference]
    texts = [None] * len(main)
    for block in difflib.SequenceMatcher(None, a, b, autojunk=False).get_matching_blocks():
        for k in range(block.size):
            texts[block.a + k] = reference[block.b + k][1]
    classify = Classifier()
    pieces = []  # (stage, microseconds), in order
    previous_end = main[0][1]
    current = "main() to the mount table"
    for (nr, enter, exit_, raw), text in zip(main, texts):
        name = names.get(nr, str(nr))
        stage = classify.stage(name, text if text else f"{name}(") or current
        # The work before a call goes with the call.
        end = exit_ if exit_ is not None else enter
        pieces.append((stage, (end - previous_end) * 1e6))
        previous_end = end
        if classify.main_started and stage not in SUB and stage != STAGES[1]:
            current = stage
        if name in ("exit_group", "exit"):
            break
    pieces.append(("exit", (gone - previous_end) * 1e6))
    # From the last write of the table on, everything is the exit.
    last = max((k for k, (stage, _) in enumerate(pieces) if stage == "drawing"), default=None)
    out = {s: 0.0 for s in STAGES}
    for k, (stage, us) in enumerate(pieces):
        out["exit" if last is not None and k > last else stage] += us
    # What the helpers did in their own system calls, and how many.
    helper_time = 0.0
    for p, c in calls.items():
        if p != pid:
            helper_time += sum((x[2] - x[1]) for x in c if x[2] is not None and names.get(x[0]) != "futex")
    out["the helpers' own system calls (futex waits left out)"] = helper_time * 1e6
    out["main() to the mount table"] += sum(out[s] for s in SUB)
    out["total"] = (gone - main[0][1]) * 1e6
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--runs", type=int, default=50)
    ap.add_argument("--terminal", choices=["pipe", "answers", "silent"], default="pipe")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    argv = a.command or [f"{HERE}/build-run/tarvole"]
    if len(argv) == 1:
        argv.append("/NOBIP")
    argv[0] = os.path.realpath(argv[0])
    if os.geteuid() != 0:
        die("needs root (ftrace)")
    for tool in ("strace",):
        if subprocess.run(["sh", "-c", f"command -v {tool}"], capture_output=True).returncode != 0:
            die(f"{tool} is missing")
    if not os.path.exists(f"{TRACEFS}/trace"):
        if os.environ.get("TARVOLE_BREAKDOWN_INSIDE") != "1":
            os.environ["TARVOLE_BREAKDOWN_INSIDE"] = "1"
            os.execvp("unshare", ["unshare", "-m", "--propagation", "private", sys.executable] + sys.argv)
        if subprocess.run(["mount", "-t", "tracefs", "nodev", TRACEFS]).returncode != 0:
            die("no tracefs here (a kernel without ftrace?)")
    names = syscall_names()

    for _ in range(5):
        launch(argv, a.terminal)  # the page cache and the caches warm
    straced = strace_calls(argv, a.terminal, names)
    instance = Instance()
    runs = []
    try:
        for _ in range(a.runs):
            got = ftrace_calls(traced_run(instance, argv, a.terminal), argv[0])
            if got:
                runs.append(breakdown(*got, straced, names))
    finally:
        instance.close()
    if not runs:
        die("no run could be read from the trace")

    def quantiles(key):
        v = sorted(r[key] for r in runs)
        return statistics.median(v), v[len(v) // 4], v[(3 * len(v)) // 4]

    shown = " ".join([os.path.basename(argv[0])] + argv[1:])
    print(f"Where a single pass goes: {shown}, output to {'a pipe' if a.terminal == 'pipe' else 'a terminal that ' + ('answers' if a.terminal == 'answers' else 'never answers')}")
    print(f"median of {len(runs)} traced runs, µs (p25-p75)")
    for key in STAGES + ["the helpers' own system calls (futex waits left out)", "total"]:
        med, lo, hi = quantiles(key)
        title = "  of which " + key.strip() if key in SUB else key
        if key == "total":
            title = "total, traced: execve to the process gone"
        print(f"  {title:<54} {med:7.0f}   ({lo:.0f}-{hi:.0f})")


if __name__ == "__main__":
    main()
