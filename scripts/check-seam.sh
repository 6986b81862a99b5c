#!/usr/bin/env bash
# The floors of the house, checked on every include:
#   driver  -> survey, screen, state, platform
#   survey  -> state, platform          screen -> state, platform
#   state   -> the platform's plain types only (Text, TextScreen, DriveNumbers)
#   platform (the seam) -> nothing above it
# and no system or terminal header anywhere but under src/platform/linux, nor a
# host header but in Main.cpp, which puts the program together. Then the rules
# of the rooms: a purpose line atop every header, reports that never reach the
# drawing, a screen that only reads the state, the kinds of drive in one table,
# and no function over 80 lines.
set -u
cd "$(dirname "$0")/.."
status=0
fail() { echo "$1"; status=1; }

core=$(find src/state src/driver src/survey src/screen -name '*.cpp' -o -name '*.h' -o -name '*.inl'
       find src/platform -maxdepth 1 \( -name '*.cpp' -o -name '*.h' -o -name '*.inl' \))
for f in $core; do
  # C++ standard headers have no extension and no folder; anything else is the system's.
  bad=$(grep -nE '^\s*#\s*include\s*<[^>]*(\.h|/)[^>]*>' "$f")
  # One exception: the JSON survey's writer uses the JSON library, portable
  # header-only C++ with nothing of the host in it, so the document is built
  # from the record where the record is, and is tested on the fake platform.
  [ "$f" = src/driver/JsonReport.cpp ] && bad=$(grep -v ':\s*#\s*include\s*<nlohmann/json\.hpp>' <<<"$bad")
  [ -n "$bad" ] && fail "$f: system header in the core: $bad"
  if [ "$f" != src/driver/Main.cpp ]; then
    host=$(grep -nE '^\s*#\s*include\s*"platform/linux/' "$f")
    [ -n "$host" ] && fail "$f: host header in the core: $host"
  fi
  case "$f" in
    src/state/*) allowed='^"(state/|platform/(Text|TextScreen|DriveNumbers)\.h")' ;;
    src/survey/*) allowed='^"(survey/|state/|platform/)' ;;
    src/screen/*) allowed='^"(screen/|state/|platform/)' ;;
    src/platform/*) allowed='^"platform/' ;;
    *) allowed='' ;;
  esac
  if [ -n "$allowed" ]; then
    while IFS= read -r line; do
      target=$(sed -E 's/^[0-9]+:\s*#\s*include\s*//' <<<"$line")
      grep -qE "$allowed" <<<"$target" || fail "$f: includes $target from a floor above it"
    done < <(grep -nE '^\s*#\s*include\s*"' "$f")
  fi
done

# Every header of the core opens with a line that says what it holds.
for f in $core; do
  case "$f" in *.h|*.inl) ;; *) continue ;; esac
  second=$(sed -n 2p "$f")
  [[ "$second" == //* ]] || fail "$f: no line under #pragma once saying what it holds"
done

# The reports tell the table's facts, never the drawing: nothing a report
# file includes, near or far, is of screen/.
includes_of() { grep -hoE '^\s*#\s*include\s*"[^"]+"' "$1" | sed -E 's/.*"([^"]+)"/\1/'; }
closure() {
  local todo=("$@") seen=" " f t
  while [ ${#todo[@]} -gt 0 ]; do
    f=${todo[0]}; todo=("${todo[@]:1}")
    for t in $(includes_of "$f"); do
      case "$seen" in *" $t "*) continue ;; esac
      seen="$seen$t "
      [ -f "src/$t" ] && todo+=("src/$t")
    done
  done
  echo "$seen"
}
for f in src/driver/*Report*.* src/driver/Reports.*; do
  for t in $(closure "$f"); do
    case "$t" in screen/*) fail "$f: a report reaches the drawing through $t" ;; esac
  done
done

# The screen draws and changes nothing of the program state: it holds the
# state's records only by const reference. The help page alone hands the
# console the state's screen save area to fill.
for f in $(find src/screen -name '*.cpp' -o -name '*.h'); do
  writable=$(grep -nE '(ProgramState|DriveTable|DriveRecord|TableFacts|RowFacts|TableTotals|RowState)\s*[&*]' "$f" |
             grep -vE 'const (ProgramState|DriveTable|DriveRecord|TableFacts|RowFacts|TableTotals|RowState)\s*[&*]')
  case "$f" in src/screen/HelpScreen.*) writable=$(grep -v 'ShowHelp(ProgramState& state' <<<"$writable") ;; esac
  [ -n "$writable" ] && fail "$f: the screen holds the state to change it: $writable"
done

# A kind of drive is told by the kinds table: its names stand only in the
# table, the numbering and the classifier that decides it.
kinds=$(grep -oE '^\s+[A-Za-z0-9]+Drive\s*=' src/state/DriveTypes.h | sed -E 's/[ =]//g' | paste -sd'|')
for f in $core; do
  case "$f" in src/state/DriveTypes.h|src/state/DriveKinds.cpp|src/survey/ClassifyDrive.cpp) continue ;; esac
  named=$(sed -E 's/"([^"\\]|\\.)*"//g' "$f" | grep -nwE "$kinds")  # words in quotes are texts
  [ -n "$named" ] && fail "$f: names a kind of drive outside the kinds table: $named"
done

# The host's wings and adapters never reach up into the program. Inside the
# host the arrows run one way, from the adapters down to the wings:
#   platform/linux/ (the adapters, the factory) -> disks/, guard/, terminal/
#   disks/ -> guard/ (its probes only)           guard/, terminal/ -> no wing
# and a wing takes nothing from the adapters' folder but SystemCalls.h, the
# system-call loops every wing shares. The guard's engine is reached only by
# the questions asked behind it (disks/*Probe.*, and disks/LabelSources.*, the
# look-ups of the label question), the drive registry, and the mount table's
# reader ahead (disks/PieceReader.cpp), whose thread calls the kernel as a
# helper does.
guard_users='^src/platform/linux/(guard/|disks/([A-Za-z]+Probe|LabelSources)\.(h|cpp)$|disks/PieceReader\.cpp$|DriveRegistry\.(h|cpp)$)'
for f in $(find src/platform/linux -name '*.cpp' -o -name '*.h'); do
  up=$(grep -nE '^\s*#\s*include\s*"(state|driver|survey|screen)/' "$f")
  [ -n "$up" ] && fail "$f: the host includes the program: $up"
  case "$f" in
    src/platform/linux/guard/*) wing_allowed='^"platform/linux/(guard/|SystemCalls\.h")' ;;
    src/platform/linux/disks/*) wing_allowed='^"platform/linux/(disks/|guard/|SystemCalls\.h")' ;;
    src/platform/linux/terminal/*) wing_allowed='^"platform/linux/(terminal/|SystemCalls\.h")' ;;
    *) wing_allowed='' ;;
  esac
  while IFS= read -r line; do
    target=$(sed -E 's/^[0-9]+:\s*#\s*include\s*//' <<<"$line")
    if [ -n "$wing_allowed" ] && ! grep -qE "$wing_allowed" <<<"$target"; then
      fail "$f: includes $target, outside its wing"
    fi
    if grep -qE '^"platform/linux/guard/' <<<"$target" && ! grep -qE "$guard_users" <<<"$f"; then
      fail "$f: includes $target: only the probes and the drive registry reach the guard"
    fi
  done < <(grep -nE '^\s*#\s*include\s*"platform/linux/' "$f")
done

# No function over 80 lines, anywhere: one defined at namespace level is
# measured from the line that opens its body (a signature may run over several
# lines) to its closing brace at column 0.
long=$(find src \( -name '*.cpp' -o -name '*.h' -o -name '*.inl' \) -print0 | xargs -0 awk -v limit=80 '
  /\)( const)?( override)?( noexcept)? *\{$/ && !start &&
      ($0 ~ /^[A-Za-z]/ || (prev ~ /^[A-Za-z]/ && prev !~ /[;{}]$/)) { start = FNR }
  /^\}/ && start { if (FNR - start - 1 > limit) print FILENAME ":" start ": " FNR - start - 1 " lines"; start = 0 }
  { prev = $0 }')
[ -n "$long" ] && fail "functions over 80 lines: $long"

[ $status -eq 0 ] && echo "seam clean: $(echo "$core" | wc -w) core files, floors in order; host wings in order; rooms in order"
exit $status
