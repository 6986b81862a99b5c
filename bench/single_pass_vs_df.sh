#!/usr/bin/env bash
# One whole single pass of tarvole against df on the same machine and the same
# mounts: the ratio of the median times (hyperfine) and the peak resident memory
# of each (GNU time). Goal: at most 1.5 times df's time and twice its memory.
#   bench/single_pass_vs_df.sh [path/to/tarvole]
#   TARVOLE_BENCH_MOUNTS="/ /home" bench/single_pass_vs_df.sh   (those mounts only)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
tarvole=${1:-${TARVOLE:-$here/build/tarvole}}
[ -x "$tarvole" ] || { echo "no tarvole binary at $tarvole (build it, or pass its path)" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing: scripts/ensure-packages.sh test" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time is missing: scripts/ensure-packages.sh test" >&2; exit 2; }

# Both are given the same mounts: all of them by default, or the directories
# of TARVOLE_BENCH_MOUNTS (space-separated), lettered C: onwards for tarvole
# and named to df.
df_args=()
if [ -n "${TARVOLE_BENCH_MOUNTS:-}" ]; then
  drives="" letter=C
  for dir in $TARVOLE_BENCH_MOUNTS; do
    drives+="$letter=$dir;"
    df_args+=("$dir")
    letter=$(echo "$letter" | tr 'C-Y' 'D-Z')
  done
  export TARVOLE_DRIVES=$drives
  echo "mounts: $TARVOLE_BENCH_MOUNTS (TARVOLE_DRIVES=$TARVOLE_DRIVES)" >&2
fi

# df asks every mount and waits for each; a mount that never answers would hang
# the timing for good, and the comparison would mean nothing anyway.
if ! timeout 10 df "${df_args[@]}" >/dev/null 2>&1; then
  echo "df does not finish within 10 s here (a mount that never answers?): no comparison;" \
    "name the mounts to compare in TARVOLE_BENCH_MOUNTS" >&2
  exit 3
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hyperfine --style basic --warmup 10 --min-runs 100 --export-csv "$work/times.csv" \
  "$tarvole /NOBIP > /dev/null" "df ${df_args[*]} > /dev/null" >&2

# CSV columns: command, mean, stddev, median, user, system, min, max (seconds).
median() { awk -F, -v cmd="$1" 'NR > 1 && index($1, cmd) == 1 { print $4 }' "$work/times.csv"; }
t_tarvole=$(median "$tarvole")
t_df=$(median "df")

# Peak resident set in KiB: the largest of a few runs, so one cold start does
# not decide it.
peak() {
  local most=0 kib
  for _ in 1 2 3 4 5; do
    kib=$(/usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1; cat "$work/rss")
    kib=${kib##*$'\n'}
    [ "$kib" -gt "$most" ] && most=$kib
  done
  echo "$most"
}
m_tarvole=$(peak "$tarvole" /NOBIP)
m_df=$(peak df "${df_args[@]}")

awk -v tt="$t_tarvole" -v td="$t_df" -v mt="$m_tarvole" -v md="$m_df" 'BEGIN {
  printf "median time   tarvole %.3f ms   df %.3f ms   ratio %.2f (goal <= 1.5)\n", tt * 1000, td * 1000, tt / td
  printf "peak memory   tarvole %d KiB   df %d KiB   ratio %.2f (goal <= 2)\n", mt, md, mt / md
}'
