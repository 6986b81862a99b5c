#!/usr/bin/env bash
# The program's core speaks to the machine only through src/platform: no system or
# terminal header outside src/platform/linux, and no host header but in Main.cpp.
set -u
cd "$(dirname "$0")/.."
status=0
core=$(find src/driver src/survey src/screen -name '*.cpp' -o -name '*.h'; find src/platform -maxdepth 1 -name '*.cpp' -o -maxdepth 1 -name '*.h' -o -maxdepth 1 -name '*.inl')
for f in $core; do
  # C++ standard headers have no extension and no folder; anything else is the system's.
  bad=$(grep -nE '^\s*#\s*include\s*<[^>]*(\.h|/)[^>]*>' "$f")
  if [ -n "$bad" ]; then echo "$f: system header in the core: $bad"; status=1; fi
  if [ "$f" != src/driver/Main.cpp ]; then
    host=$(grep -nE '^\s*#\s*include\s*"platform/linux/' "$f")
    if [ -n "$host" ]; then echo "$f: host header in the core: $host"; status=1; fi
  fi
done
[ $status -eq 0 ] && echo "seam clean: $(echo "$core" | wc -w) core files"
exit $status
