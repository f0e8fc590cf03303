#!/usr/bin/env bash
# Runs a program and compares what it writes to standard output byte for byte
# with a reference file; on a difference prints the unified diff (reference
# first) so that a failing check shows what moved.
# Usage: compare_output.sh <reference> <output file> <program> [arguments...]
set -uo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 <reference> <output file> <program> [arguments...]" >&2
  exit 2
fi
reference=$1
output=$2
shift 2
"$@" > "$output"
status=$?
if [ $status -ne 0 ]; then
  echo "$1 exited with code $status"
  exit 1
fi
if cmp -s "$reference" "$output"; then
  exit 0
fi
echo "The output of: $*"
echo "differs from $reference:"
diff -u "$reference" "$output"
exit 1
