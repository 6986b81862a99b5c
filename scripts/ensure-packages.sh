#!/usr/bin/env bash
# Makes sure the Debian packages a target needs are installed: as root it installs
# the missing ones with apt-get; otherwise it prints the one line to run and stops.
#   scripts/ensure-packages.sh run|test|fuzz|bench
# Each target gets only what it uses, by names that do not change from one Debian
# release to the next.
set -euo pipefail

# The program: compiler, CMake, the library it links (libblkid) and the JSON
# writer of --json (header-only).
run_packages=(cmake g++ make pkg-config libblkid-dev nlohmann-json3-dev)
# The tests: GoogleTest, libmount and terminfo (libncurses-dev: the yardsticks of
# our mount table reader and of our terminfo reader), a real
# terminal (tmux), filesystems to mount (e2fsprogs, squashfs-tools, genisoimage with
# fuseiso, FUSE 3, mount and losetup), the formatters of the kinds whose labels the
# program reads itself (xfsprogs, btrfs-progs, dosfstools), ps, jq and python3 to
# read the JSON survey as its users' scripts will, the locale sources (locales)
# that localedef makes an 8-bit locale from, GNU screen, a terminal that
# ignores the alternate screen, and Prometheus' own Python client, whose parser
# the metrics are held to, and dmsetup, to suspend a device under a mounted
# filesystem where the kernel has device-mapper.
test_packages=(libgtest-dev libgmock-dev libmount-dev libncurses-dev tmux e2fsprogs squashfs-tools genisoimage fuseiso
               fuse3 libfuse3-dev procps util-linux mount xfsprogs btrfs-progs dosfstools jq python3 locales screen
               python3-prometheus-client dmsetup)
# The fuzz targets: clang and its libFuzzer and sanitizer runtimes; libmount for
# the mount table target, which holds our reader to it.
fuzz_packages=(clang libclang-rt-dev libmount-dev)
# The benchmarks, built beside the tests; strace for bench/pass_breakdown.py, which
# lines its trace up with one run under strace.
bench_packages=(libbenchmark-dev strace)

target=${1:-run}
case "$target" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
  fuzz) wanted=("${run_packages[@]}" "${fuzz_packages[@]}") ;;
  bench) wanted=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  *) echo "usage: $0 run|test|fuzz|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "make $target needs these Debian packages. Install them, then run make again:" >&2
  echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

# One line on the screen; apt's own output only if it fails.
echo "Installing ${#missing[@]} Debian packages for make $target: ${missing[*]}"
log=$(mktemp "${TMPDIR:-/tmp}/tarvole-apt.XXXXXX")
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
if ! { apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "apt-get could not install: ${missing[*]}" >&2
  exit 1
fi
