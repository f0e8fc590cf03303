#!/usr/bin/env bash
# Fails when one of the given programs needs a Qt library at run time (a
# NEEDED entry of its dynamic section). Arguments: the programs.
set -euo pipefail
status=0
for program in "$@"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
  if [ -z "$needed" ]; then
    echo "$program: no dynamic section read"
    status=1
    continue
  fi
  qt=$(printf '%s\n' "$needed" | grep -E '^libQt' || true)
  if [ -n "$qt" ]; then
    echo "$(basename "$program") needs Qt: $qt" | tr '\n' ' '
    echo
    status=1
  fi
done
[ $status -eq 0 ] && echo "OK: $# programs need no Qt library"
exit $status
