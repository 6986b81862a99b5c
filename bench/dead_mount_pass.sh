#!/usr/bin/env bash
# Time of one single pass of tarvole with a mount that never answers (the test
# FUSE server with its statfs stuck), against the same pass without it; and
# df's time, which waits for that mount forever (cut at 5 s). The first run
# with the dead mount waits its deadline; while the helper it left stuck lives,
# the next runs take the mount for stuck at once (the max is the first run). Runs in a mount
# namespace of its own, so nothing else on the machine sees the dead mount.
# Needs root, /dev/fuse and the test server (built with the tests).
#   bench/dead_mount_pass.sh [build-dir] [runs] [tarvole]      (tarvole: build-dir/tarvole by default)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
runs=${2:-10}
tarvole=${3:-$build/tarvole}
server=$build/tests/tarvole_test_fuse
[ -x "$tarvole" ] && [ -x "$server" ] || { echo "build $build first (tarvole and tests/tarvole_test_fuse)" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "needs root (mount namespace, FUSE)" >&2; exit 2; }
[ -e /dev/fuse ] || { echo "no /dev/fuse" >&2; exit 2; }

if [ "${TARVOLE_BENCH_INSIDE:-}" != 1 ]; then
  exec env TARVOLE_BENCH_INSIDE=1 unshare -m --propagation private "$0" "$build" "$runs" "$tarvole"
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill -9 "$server_pid" 2>/dev/null || true
  sleep 0.2
  umount -l "$work/dead" 2>/dev/null || true
  umount "$work/ram" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/dead" "$work/ram"
# A record of stuck mounts of the bench's own, not the user's.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
mount -t tmpfs -o size=4m tarvole-bench "$work/ram"

# Milliseconds of each run of "$@", then min / median / max.
times() {
  local ms=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    ms+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${ms[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "min %d ms, median %d ms, max %d ms (%d runs)\n", a[1], a[int((NR + 1) / 2)], a[NR], NR }'
}

echo "tarvole /NOBIP, no dead mount:          $(times "$tarvole" /NOBIP)"
"$server" -f -s --block-statfs "$work/dead" >/dev/null 2>&1 &
server_pid=$!
disown "$server_pid"  # no word from the shell when it is killed at the end
for _ in $(seq 100); do grep -q " $work/dead " /proc/self/mountinfo && break; sleep 0.05; done
# The server's only thread is taken by a first statfs that never comes back.
( stat -f "$work/dead" >/dev/null 2>&1 & ) ; sleep 0.3
echo "tarvole /NOBIP, one dead mount:         $(times "$tarvole" /NOBIP)"
echo "the same, lettered by TARVOLE_DRIVES:   $(TARVOLE_DRIVES="D=$work/dead;E=$work/ram" times "$tarvole" /NOBIP)"
runs=1
echo "df, one dead mount (cut at 5 s):        $(times timeout 5 df)"
