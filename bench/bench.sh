#!/usr/bin/env bash
# Every figure the README states, measured on the stripped installed program
# against df (and the monitor against `watch df`), and one summary to paste:
#
#   single pass, in four cases:  own drives into a pipe; 24 tmpfs drives of
#                                TARVOLE_DRIVES (df on the same 24); on a
#                                terminal that answers its queries; on one
#                                that never answers (as under `script -qc`,
#                                in a CI log, on a serial line)
#   scale:                       1 000 and 10 000 bind mounts in the table
#   live monitor:                CPU per pass, its helpers counted, and bytes
#                                per unchanged pass, beside `watch -n 0.2 df`
#   binary size:                 the stripped installed program
#   dead mounts:                 a single pass with a mount that never answers
#                                (bench/dead_mount_pass.sh; root and FUSE)
#   the Google Benchmark suite:  a survey and table on the fake platform, the
#                                terminal's bytes for a full screen and a redraw
#
# Each case runs tarvole and df in rounds, both once a round in a shuffled
# order (bench/pass_rounds.cpp): the figures are the medians of the per-round
# ratios, with the quartiles of the time ratio as the spread, so that a machine
# busy with other work skews both alike.
#
#   bench/bench.sh INSTALLED-TARVOLE BUILD-DIR [ROUNDS] [MONITOR-SECONDS] [MIN-TIME]
#
# ROUNDS (default 200) is the rounds of each single-pass case; the cases that
# take longer run a fraction of them (a terminal that never answers, the bind
# mounts). As root everything runs in a mount namespace of its own, so the
# tmpfs drives and the bind mounts are seen by nothing else; without root the
# 24 drives are plain directories and there are no bind mounts. The stuck
# record is a fresh one of the bench's own (XDG_RUNTIME_DIR), as a user who
# never had a dead mount has it.
set -euo pipefail

tarvole=${1:?installed tarvole}
build=${2:?build directory}
rounds=${3:-200}
seconds=${4:-5}
min_time=${5:-0.1}
here=$(cd "$(dirname "$0")" && pwd)
rounds_bin=$build/bench/tarvole_pass_rounds
binds_bin=$build/bench/tarvole_bind_mounts
for f in "$tarvole" "$rounds_bin" "$binds_bin" "$build/bench/tarvole_empty_program" "$build/bench/tarvole_monitor_floor"; do
  [ -x "$f" ] || { echo "bench: $f is missing (make bench builds it)" >&2; exit 2; }
done
command -v df >/dev/null || { echo "bench: df is missing" >&2; exit 2; }

root=0
[ "$(id -u)" = 0 ] && command -v unshare >/dev/null && root=1
if [ "$root" = 1 ] && [ "${TARVOLE_BENCH_INSIDE:-}" != 1 ]; then
  exec env TARVOLE_BENCH_INSIDE=1 unshare -m --propagation private "$0" "$@"
fi
# df asks every mount and waits for each; with a mount that never answers
# it would hang, and the comparison would mean nothing anyway.
if ! timeout 10 df -B1 >/dev/null 2>&1; then
  echo "bench: df does not finish within 10 s here (a mount that never answers?): no comparison" >&2
  exit 3
fi

work=$(mktemp -d)
mounted=()
binds=0
cleanup() {
  local m
  [ "$binds" = 0 ] || "$binds_bin" remove "$binds" "$work/scale" 2>/dev/null || true
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
results=$work/results
part() { echo "bench: $*" >&2; }

# compare LABEL ROUNDS OUTPUT [ENV=VALUE] -- DF-ARGS...
compare() {
  local label=$1 n=$2 output=$3
  shift 3
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  part "$label ($n rounds)"
  env "${envs[@]}" "$rounds_bin" --rounds "$n" --warmup 3 --output "$output" --label "$label" \
    "$tarvole" /NOBIP --vs df -B1 "$@" >>"$results"
}

fraction() { local n=$(($1 / $2)); [ "$n" -ge "$3" ] && echo "$n" || echo "$3"; }

compare own_drives "$rounds" pipe --
# The floor under every pass: a program linked as tarvole is that does nothing.
floor_dir=$work/floors
mkdir "$floor_dir"
strip -o "$floor_dir/empty_program" "$build/bench/tarvole_empty_program"
strip -o "$floor_dir/monitor_floor" "$build/bench/tarvole_monitor_floor"
part "a program that does nothing ($rounds rounds)"
"$rounds_bin" --rounds "$rounds" --warmup 3 --output pipe --label empty_program \
  "$floor_dir/empty_program" --vs df -B1 >>"$results"
# Before the bench's own mounts, which would take every letter up to Z:.
dead=
if [ "$root" = 1 ] && [ -e /dev/fuse ] && [ -x "$build/tests/tarvole_test_fuse" ]; then
  part "a dead mount"
  dead=$(TARVOLE_BENCH_INSIDE= "$here/dead_mount_pass.sh" "$build" 5 "$tarvole" 2>&1) || dead="(bench/dead_mount_pass.sh failed: $dead)"
fi
dirs=() drives="" letters=(C D E F G H I J K L M N O P Q R S T U V W X Y Z)
for i in $(seq 0 23); do
  d=$work/drive$i
  mkdir "$d"
  if [ "$root" = 1 ]; then
    mount -t tmpfs -o size=$((i + 1))m tarvole-bench "$d"
    mounted+=("$d")
  fi
  dirs+=("$d")
  drives+="${letters[$i]}=$d;"
done
compare 24_tmpfs "$rounds" pipe "TARVOLE_DRIVES=$drives" -- "${dirs[@]}"
compare pty_answers "$rounds" answers --
compare pty_silent "$(fraction "$rounds" 5 20)" silent --
if [ "$root" = 1 ]; then
  mkdir "$work/scale"
  "$binds_bin" make 1000 "$work/scale"
  binds=1000
  compare 1000_binds "$(fraction "$rounds" 5 20)" pipe --
  "$binds_bin" remove "$binds" "$work/scale"
  part "10 000 bind mounts: making them"
  "$binds_bin" make 10000 "$work/scale"
  binds=10000
  compare 10000_binds "$(fraction "$rounds" 10 10)" pipe --
  "$binds_bin" remove "$binds" "$work/scale"
  binds=0
fi

if [ -x "$build/bench/tarvole_bench" ]; then
  part "the Google Benchmark suite (${min_time} s each)"
  "$build/bench/tarvole_bench" --benchmark_min_time="$min_time" --benchmark_out="$work/micro.json" \
    --benchmark_out_format=json >&2
fi
part "live monitor against watch df (${seconds} s each)"
monitor=$(TARVOLE_DRIVES="C=${dirs[0]};D=${dirs[1]};E=${dirs[2]}" "$here/monitor_vs_watch.sh" "$tarvole" "$seconds" "$floor_dir/monitor_floor")

# The summary.
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
commit=$(git -C "$here/.." rev-parse --short HEAD 2>/dev/null || echo unknown)
dirty=$(git -C "$here/.." status --porcelain --untracked-files=no 2>/dev/null | grep -q . && echo "+changes" || true)
echo
echo "make bench, $(date -u '+%Y-%m-%d %H:%M UTC'), tarvole $commit$dirty"
echo "machine: $(nproc) CPUs ($cpu), Linux $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg)"
shown=$tarvole
case $tarvole in "$(cd "$here/.." && pwd)"/*) shown=${tarvole#"$(cd "$here/.." && pwd)"/} ;; esac
echo "program: $shown, stripped, $(stat -c %s "$tarvole") bytes (df: $(stat -c %s "$(command -v df)") bytes)"
echo
awk -v root="$root" '
  function goal(label) {
    if (label == "pty_silent") return 1.2
    if (label == "pty_answers") return 0.85
    if (label == "10000_binds") return 0.6
    if (label == "1000_binds" || label == "empty_program") return 0
    return 0.75
  }
  BEGIN {
    name["own_drives"] = "own drives, into a pipe"
    name["empty_program"] = "floor: a program that does nothing"
    name["24_tmpfs"] = "24 tmpfs drives (TARVOLE_DRIVES)"
    name["pty_answers"] = "a terminal that answers"
    name["pty_silent"] = "a terminal that never answers"
    name["1000_binds"] = "1 000 bind mounts"
    name["10000_binds"] = "10 000 bind mounts"
    printf "%-34s %6s  %-22s %9s %9s  %-9s %s\n", "single pass", "rounds", "time / df (p25-p75)", "tarvole", "df", "RSS / df", "goals"
  }
  {
    for (i = 3; i < NF; i += 2) v[$i] = $(i + 1)
    g = goal($1)
    gs = g > 0 ? sprintf("time <= %.2f%s, RSS <= 1.0%s", g, v["ratio"] <= g ? "" : " (not met)", v["rss_ratio"] <= 1.0 ? "" : " (not met)") : "-"
    printf "%-34s %6d  %5.2f (%4.2f-%4.2f)      %6.2f ms %6.2f ms  %5.2f     %s\n", name[$1], v["rounds"], v["ratio"], v["p25"], v["p75"],
           v["ms"], v["ref_ms"], v["rss_ratio"], gs
  }
  END { if (root != 1) print "(not root: the 24 drives are plain directories, and no bind mounts)" }
' "$results"
echo
echo "$monitor"
if [ -f "$work/micro.json" ]; then
  echo
  python3 - "$work/micro.json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def show(name, what, key=None, unit=""):
    b = runs.get(name)
    if b is None:
        return
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}.get(b.get("time_unit", "ns"), 1.0)
    shown = f"{b[key]:,.0f}".replace(",", " ") if key else f"{b['real_time'] * scale:.1f} µs"
    print(f"{what:<60} {shown}{unit}")
show("BM_SurveyAndTable24Drives", "one survey and table over 24 drives, fake platform")
show("BM_TerminalFullScreen", "a full 80x25 coloured screen", "bytes", " bytes")
show("BM_TerminalRedraw/changed:1", "a redraw with one changed cell", "bytes", " bytes")
PY
fi
if [ -n "$dead" ]; then
  echo
  echo "$dead"
fi
