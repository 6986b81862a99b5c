#!/usr/bin/env bash
# The floors of the house, checked on every include:
#   driver  -> survey, screen, state, platform
#   survey  -> state, platform          screen -> state, platform
#   state   -> the platform's plain types only (Text, TextScreen)
#   platform (the seam) -> nothing above it
# and no system or terminal header anywhere but under src/platform/linux, nor a
# host header but in Main.cpp, which puts the program together.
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
    src/state/*) allowed='^"(state/|platform/(Text|TextScreen)\.h")' ;;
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

# The host's wings and adapters never reach up into the program.
for f in $(find src/platform/linux -name '*.cpp' -o -name '*.h'); do
  up=$(grep -nE '^\s*#\s*include\s*"(state|driver|survey|screen)/' "$f")
  [ -n "$up" ] && fail "$f: the host includes the program: $up"
done

[ $status -eq 0 ] && echo "seam clean: $(echo "$core" | wc -w) core files, floors in order"
exit $status
