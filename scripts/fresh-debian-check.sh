#!/usr/bin/env bash
# A new user's first minutes, on fresh minimal Debian 12 systems (debootstrap
# minbase in chroots, with only `make` installed, as root), following the README:
#   A: make run ARGS=--version, make run, make install, then make test
#   B: make test first, then make run ARGS=--version and make run
#   C: a configure that fails (g++ or libblkid-dev removed) or is interrupted,
#      then the next make run, with nothing removed by hand
#   D: make run, then make test, on 2 cores
# For each step it reports the time, the packages installed and their download,
# the lines make printed before the program's own output, and at the end the
# disk used. The chroots see the host's /proc, /sys and /dev (the mount tests
# need loop devices and FUSE), in a mount namespace of their own.
#   sudo scripts/fresh-debian-check.sh [WORK_DIRECTORY]     (default /var/tmp/tarvole-fresh)
#   MIRROR=http://... to choose the Debian mirror (default: the first one in
#   /etc/apt/sources.list*); KEEP=1 keeps the chroots; SCENARIOS="A B C D".
set -euo pipefail

[ "$(id -u)" -eq 0 ] || { echo "run as root: debootstrap, chroot and mounts need it" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/var/tmp/tarvole-fresh}
scenarios=${SCENARIOS:-A B C D}
suite=bookworm

first_mirror() {
  local uri
  uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk '/^deb / && $2 ~ /debian\/?$/ { print $2; exit }
             /^URIs:/ && $2 ~ /debian\/?$/ { print $2; exit }')
  echo "${uri:-http://deb.debian.org/debian}"
}
mirror=${MIRROR:-$(first_mirror)}

if ! command -v debootstrap >/dev/null; then
  echo "installing debootstrap"
  apt-get install -y -q --no-install-recommends debootstrap >/dev/null
fi

mkdir -p "$work"
report=$work/report.txt
: >"$report"
note() { echo "$*" | tee -a "$report"; }

# Runs a shell command as root in the chroot, in a mount namespace that ends
# with it, so nothing stays mounted whatever happens. The chroot's / is a mount
# of its own, as on a machine or in a container.
in_root() {  # root, command
  unshare --mount --propagation private -- /bin/bash -c '
    set -e
    root=$1
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$2"
  ' in_root "$1" "$2"
}

installed_count() { grep -c '^Status: install ok installed' "$1/var/lib/dpkg/status"; }
installed_kib() {
  awk '/^Package:/ { size = 0 } /^Installed-Size:/ { size = $2 }
       /^Status: install ok installed/ { ok = 1 } /^$/ { if (ok) total += size; ok = 0 }
       END { if (ok) total += size; print total + 0 }' "$1/var/lib/dpkg/status"
}
installed_names() { awk '/^Package:/ { p = $2 } /^Status: install ok installed/ { print p }' "$1/var/lib/dpkg/status" | sort; }

# step ROOT NAME EXPECT COMMAND: runs COMMAND, notes its figures. EXPECT is ok
# or fail (the exit status it should have). Output in $work/NAME.log.
step() {
  local root=$1 name=$2 expect=$3 command=$4
  local log=$work/$name.log
  local count0 kib0 names0 start status
  count0=$(installed_count "$root"); kib0=$(installed_kib "$root"); names0=$(installed_names "$root")
  rm -f "$root"/var/cache/apt/archives/*.deb
  echo "--- $name: $command"
  start=$(date +%s.%N)
  set +e
  in_root "$root" "$command" >"$log" 2>&1
  status=$?
  set -e
  local seconds download new_names
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  download=$(find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -printf '%s\n' | awk '{ s += $1 } END { printf "%.1f", s / 1e6 }')
  new_names=$(comm -13 <(echo "$names0") <(installed_names "$root") | tr '\n' ' ')
  local verdict=ok
  if { [ "$expect" = ok ] && [ "$status" -ne 0 ]; } || { [ "$expect" = fail ] && [ "$status" -eq 0 ]; }; then
    verdict="UNEXPECTED (status $status)"
    failures=$((failures + 1))
  fi
  note "$(printf '%-28s %7.1f s  status %-3s %-24s +%3d packages, %6s MB download, +%7.1f MB installed' \
    "$name" "$seconds" "$status" "$verdict" "$(( $(installed_count "$root") - count0 ))" "$download" \
    "$(awk -v a="$kib0" -v b="$(installed_kib "$root")" 'BEGIN { print (b - a) / 1024 }')")"
  [ -n "$new_names" ] && note "    new packages: $new_names"
  if [ "$verdict" != ok ]; then echo "    last lines of $log:"; tail -n 30 "$log" | sed 's/^/    | /'; fi
  return 0
}

# Lines make printed before the program's first line (the version, or the
# banner above the table).
lines_before() {  # log, pattern
  local at
  at=$(grep -n -m1 -E "$2" "$1" | cut -d: -f1)
  if [ -z "$at" ]; then echo "(no program output)"; else echo $((at - 1)); fi
}
check() {  # description, command (on the host)
  if eval "$2"; then note "    check ok: $1"; else note "    CHECK FAILED: $1"; failures=$((failures + 1)); fi
}

failures=0
note "Fresh Debian check, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, mirror $mirror"
note "source: $(git -C "$repo" describe --always --dirty 2>/dev/null || echo "$repo")"

base=$work/base
rm -rf "$base"
start=$(date +%s)
debootstrap --variant=minbase "$suite" "$base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 20 "$work/debootstrap.log"; exit 1; }
cp /etc/resolv.conf "$base/etc/resolv.conf"
rm -f "$base"/var/cache/apt/archives/*.deb
note "debootstrap --variant=minbase $suite: $(( $(date +%s) - start )) s, $(installed_count "$base") packages, $(du -sxm "$base" | cut -f1) MB"

# A fresh system with the repository's files (those git tracks or would track)
# in /src/tarvole.
fresh_root() {  # name
  local root=$work/root-$1
  rm -rf "$root"
  cp -a "$base" "$root"
  mkdir -p "$root/src/tarvole"
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard |
     tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -x -C "$root/src/tarvole"
  echo "$root"
}

install_make='apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q make'
src='cd /src/tarvole &&'

for scenario in $scenarios; do
  case $scenario in
  A)
    note ""
    note "== A: make run first, then make install and make test"
    root=$(fresh_root a)
    step "$root" A0-install-make ok "$install_make"
    step "$root" A1-make-run-version ok "$src make run ARGS=--version"
    check "make run ARGS=--version prints Tarvole v5.37" "[ \"\$(tail -n 1 $work/A1-make-run-version.log)\" = 'Tarvole v5.37' ]"
    note "    lines before the version: $(lines_before "$work/A1-make-run-version.log" '^Tarvole v5')"
    check "make run installed no GoogleTest" "! grep -q '^Package: libgtest-dev' <(awk '/^Package:/ { p = \$0 } /^Status: install ok installed/ { print p }' $root/var/lib/dpkg/status)"
    check "make run built no test" "[ ! -e $root/src/tarvole/build-run/tests ] && [ ! -e $root/src/tarvole/build ]"
    step "$root" A2-make-run-table ok "$src make run ARGS=/NOBIP"
    note "    lines before the table: $(lines_before "$work/A2-make-run-table.log" 'Pelisk')"
    step "$root" A3-make-install ok "$src make install PREFIX=/tmp/prefix"
    check "installed binary is stripped" "! readelf -S $root/tmp/prefix/bin/tarvole | grep -q -E '\\.(debug_info|symtab)'"
    note "    installed binary: $(stat -c %s "$root/tmp/prefix/bin/tarvole") bytes"
    check "English man page installed" "[ -s $root/tmp/prefix/share/man/man1/tarvole.1 ]"
    check "French man page installed" "[ -s $root/tmp/prefix/share/man/fr/man1/tarvole.1 ]"
    step "$root" A4-make-test ok "$src make test"
    note "    $(grep -E 'tests passed' "$work/A4-make-test.log" | tail -n 1)"
    check "no memory dump in the test names" "! grep -q 'byte object' $work/A4-make-test.log"
    note "    make test printed $(wc -c <"$work/A4-make-test.log") bytes, $(wc -l <"$work/A4-make-test.log") lines"
    note "    disk: system $(du -sxm "$root" --exclude=src | cut -f1) MB, build trees $(du -sxm "$root/src/tarvole" | cut -f1) MB"
    ;;
  B)
    note ""
    note "== B: make test first, then make run"
    root=$(fresh_root b)
    step "$root" B0-install-make ok "$install_make"
    step "$root" B1-make-test ok "$src make test"
    note "    $(grep -E 'tests passed' "$work/B1-make-test.log" | tail -n 1)"
    step "$root" B2-make-run-version ok "$src make run ARGS=--version"
    check "make run ARGS=--version prints Tarvole v5.37" "[ \"\$(tail -n 1 $work/B2-make-run-version.log)\" = 'Tarvole v5.37' ]"
    note "    lines before the version: $(lines_before "$work/B2-make-run-version.log" '^Tarvole v5')"
    step "$root" B3-make-run-table ok "$src make run ARGS=/NOBIP"
    note "    lines before the table: $(lines_before "$work/B3-make-run-table.log" 'Pelisk')"
    note "    disk: system $(du -sxm "$root" --exclude=src | cut -f1) MB, build trees $(du -sxm "$root/src/tarvole" | cut -f1) MB"
    ;;
  C)
    note ""
    note "== C: configures that fail or are interrupted, then make run"
    root=$(fresh_root c)
    step "$root" C0-install-make ok "$install_make"
    step "$root" C1-packages-for-run ok "$src make deps-run"
    # The package step is skipped (-o) so that the configure meets the gap.
    step "$root" C2-no-compiler ok "apt-get remove -y -q g++"
    step "$root" C3-configure-fails fail "$src make -o deps-run run ARGS=--version"
    check "the failed configure left no stamp" "[ ! -e $root/src/tarvole/build-run/.configured ]"
    note "    what make printed: $(grep -m1 -E 'CMAKE_CXX_COMPILER|Error' "$work/C3-configure-fails.log")"
    step "$root" C4-make-run-after ok "$src make run ARGS=--version"
    check "make run then prints Tarvole v5.37" "[ \"\$(tail -n 1 $work/C4-make-run-after.log)\" = 'Tarvole v5.37' ]"
    step "$root" C5-no-libblkid ok "apt-get remove -y -q libblkid-dev"
    step "$root" C6-configure-fails fail "$src make RUN_BUILD=build-lib -o deps-run run ARGS=--version"
    note "    what make printed: $(grep -m1 -E "No package|not found" "$work/C6-configure-fails.log")"
    step "$root" C7-make-run-after ok "$src make RUN_BUILD=build-lib run ARGS=--version"
    check "make run then prints Tarvole v5.37" "[ \"\$(tail -n 1 $work/C7-make-run-after.log)\" = 'Tarvole v5.37' ]"
    # Ctrl-C as soon as the configure has begun: the whole job gets SIGINT.
    step "$root" C8-configure-interrupted fail "$src set -m; make RUN_BUILD=build-int run ARGS=--version & \
      until ls build-int/CMakeFiles/*/CMakeCXXCompiler.cmake >/dev/null 2>&1; do sleep 0.01; done; \
      kill -INT -- -\$!; wait \$!"
    check "the interrupted configure left no stamp" "[ ! -e $root/src/tarvole/build-int/.configured ]"
    note "    left behind: $(cd "$root/src/tarvole/build-int" 2>/dev/null && ls -A | tr '\n' ' ')"
    step "$root" C9-make-run-after ok "$src make RUN_BUILD=build-int run ARGS=--version"
    check "make run then prints Tarvole v5.37" "[ \"\$(tail -n 1 $work/C9-make-run-after.log)\" = 'Tarvole v5.37' ]"
    ;;
  D)
    # The smallest machine the project runs on has 2 cores.
    note ""
    note "== D: make run, then make test, on 2 cores"
    root=$(fresh_root d)
    step "$root" D0-install-make ok "$install_make"
    step "$root" D1-make-run-2-cores ok "$src taskset -c 0,1 make run ARGS=--version"
    step "$root" D2-make-test-2-cores ok "$src taskset -c 0,1 make test"
    note "    $(grep -E 'tests passed' "$work/D2-make-test-2-cores.log" | tail -n 1)"
    ;;
  esac
done

note ""
note "$failures unexpected results"
[ "${KEEP:-0}" = 1 ] || rm -rf "$work"/root-* "$base"
echo "report: $report; logs: $work/*.log"
[ "$failures" -eq 0 ]
