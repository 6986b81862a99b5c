#!/usr/bin/env bash
# One whole single pass of tarvole against df over the same mounts, run in
# turn (tarvole, df, tarvole, df, ...): the median of the pairs' time ratios,
# each one's median time and median peak resident size. Four cases:
#   default drives     tarvole /NOBIP          df -B1
#   24 drives          TARVOLE_DRIVES=C..Z     df -B1 on the same 24 directories
#   pseudo-terminal    both on a terminal of 80x25 that the runner plays
#   1 000 bind mounts  both with 1 000 more mounts in the table
# The goal: a ratio of at most 1.0 and a memory ratio of at most 1.5.
#
#   bench/single_pass_vs_df.sh [build-dir] [pairs]      (pairs: 200 by default, 100 at least)
#
# As root everything runs in a mount namespace of its own: the 24 drives are
# tmpfs, the bind mounts are made there, and nothing else on the machine sees
# them. Without root the 24 drives are directories and the bind mounts are
# left out.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
pairs=${2:-200}
tarvole=$build/tarvole
pass_pairs=$build/bench/tarvole_pass_rounds
[ -x "$tarvole" ] && [ -x "$pass_pairs" ] || { echo "build $build first (tarvole and bench/tarvole_pass_rounds)" >&2; exit 2; }
[ "$pairs" -ge 100 ] || { echo "at least 100 pairs" >&2; exit 2; }
command -v df >/dev/null || { echo "df is missing" >&2; exit 2; }

root=0
[ "$(id -u)" = 0 ] && command -v unshare >/dev/null && root=1
if [ "$root" = 1 ] && [ "${TARVOLE_BENCH_INSIDE:-}" != 1 ]; then
  exec env TARVOLE_BENCH_INSIDE=1 unshare -m --propagation private "$0" "$build" "$pairs"
fi

# df asks every mount and waits for each; a mount that never answers would
# hang it, and the comparison would mean nothing anyway.
if ! timeout 10 df -B1 >/dev/null 2>&1; then
  echo "df does not finish within 10 s here (a mount that never answers?): no comparison" >&2
  exit 3
fi

work=$(mktemp -d)
mounted=()
cleanup() {
  local m
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
results=$work/results

compare() {
  local label=$1
  shift
  echo "== $label" >&2
  "$pass_pairs" --pairs "$pairs" --label "$label" "$@" >>"$results"
}

compare "default drives" "$tarvole" /NOBIP --vs df -B1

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
TARVOLE_DRIVES=$drives compare "24 drives" "$tarvole" /NOBIP --vs df -B1 "${dirs[@]}"
for m in "${mounted[@]}"; do umount "$m"; done
mounted=()

compare "pseudo-terminal" --pty "$tarvole" /NOBIP --vs df -B1

if [ "$root" = 1 ]; then
  # Directories of the filesystem that holds the work directory, bound
  # elsewhere: what a container host has by the dozen.
  mkdir "$work/sources" "$work/binds"
  for i in $(seq 1 1000); do
    mkdir "$work/sources/$i" "$work/binds/$i"
    mount --bind "$work/sources/$i" "$work/binds/$i"
    mounted+=("$work/binds/$i")
  done
  compare "1000 bind mounts" "$tarvole" /NOBIP --vs df -B1
fi

echo
awk '{
  # <label words> pairs N ratio R A ms B ms rssA K rssB K
  n = NF
  label = $1; for (i = 2; i <= n - 12; ++i) label = label " " $i
  printf "%-18s time %7.3f ms  df %7.3f ms  ratio %5.2f (goal <= 1.0)   peak %6d KiB  df %6d KiB  ratio %4.2f (goal <= 1.5)   %d pairs\n",
         label, $(n - 6), $(n - 4), $(n - 8), $(n - 2), $n, $(n - 2) / $n, $(n - 10)
}' "$results"
[ "$root" = 1 ] || echo "(not root: 24 drives are plain directories, and no bind mounts)"
