#!/usr/bin/env bash
# Checks that no static library of the project calls into a library it does
# not link: every symbol a library leaves undefined that some project library
# defines must be defined by the library itself or one of those it links.
# Arguments: one "library.a=dep1.a,dep2.a,..." per library (deps transitive).
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
defined() { nm -g --defined-only "$1" 2>/dev/null | awk 'NF >= 3 {print $3}' | sort -u; }
undefined() { nm -g -u "$1" 2>/dev/null | awk '{print $NF}' | sort -u; }
declare -a libs
for spec in "$@"; do libs+=("${spec%%=*}"); done
for lib in "${libs[@]}"; do
  defined "$lib" > "$tmp/$(basename "$lib").def"
done
cat "$tmp"/*.def | sort -u > "$tmp/all.def"
status=0
for spec in "$@"; do
  lib=${spec%%=*}
  deps=${spec#*=}
  cp "$tmp/$(basename "$lib").def" "$tmp/allowed"
  IFS=',' read -r -a deplist <<< "$deps"
  for d in "${deplist[@]}"; do
    [ -n "$d" ] && cat "$tmp/$(basename "$d").def" >> "$tmp/allowed"
  done
  sort -u "$tmp/allowed" -o "$tmp/allowed"
  undefined "$lib" | comm -12 - "$tmp/all.def" | comm -23 - "$tmp/allowed" > "$tmp/upward" || true
  if [ -s "$tmp/upward" ]; then
    echo "$(basename "$lib") uses symbols of a library it does not link:"
    c++filt < "$tmp/upward" | sed 's/^/  /' | head -20
    status=1
  fi
done
[ $status -eq 0 ] && echo "OK: ${#libs[@]} libraries call only what they link"
exit $status
