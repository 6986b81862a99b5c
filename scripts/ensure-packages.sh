#!/usr/bin/env bash
# Makes sure the Debian packages a target needs are installed: as root it installs
# the missing ones with apt-get; otherwise it prints the one line to run and stops.
#   scripts/ensure-packages.sh run|test
set -euo pipefail

run_packages=(cmake g++ make pkg-config libmount-dev libblkid-dev libncurses-dev)
# Tests: GoogleTest, Google Benchmark, a real terminal (tmux), filesystems to mount
# (e2fsprogs, squashfs-tools, genisoimage with fuseiso, FUSE 3, mount and losetup), the
# formatters of the kinds whose labels the program reads itself (xfsprogs, btrfs-progs,
# dosfstools), hyperfine for the timing scripts, clang for the fuzz targets.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev tmux e2fsprogs squashfs-tools
               genisoimage fuseiso fuse3 libfuse3-dev hyperfine clang libclang-rt-14-dev procps util-linux mount
               xfsprogs btrfs-progs dosfstools)

case "${1:-run}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Tarvole needs these Debian packages. Install them, then run make again:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
