#!/usr/bin/env bash
# Runs each fuzz harness of build/fuzz for a while on a working copy of its
# seed corpus and says how many inputs it ran and what it found.
#   scripts/fuzz.sh [seconds] [harness...]   (names with or without "fuzz_")
# Findings (crash-, leak-, timeout-, oom- files) land in build/fuzz/findings/<harness>/
# and stay there across runs; the exit status is 1 when a run found something.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
bin=build/fuzz/fuzz
if [ $# -eq 0 ]; then
  set -- $(cd fuzz/corpus && ls -d fuzz_*)
fi
status=0
for h in "$@"; do
  h=fuzz_${h#fuzz_}
  [ -x "$bin/$h" ] || { echo "$h: not built"; status=1; continue; }
  work=build/fuzz/corpus/$h
  found=build/fuzz/findings/$h
  mkdir -p "$work" "$found"
  log=build/fuzz/$h.log
  stamp=build/fuzz/$h.started
  touch "$stamp"
  # One fuzzing job at a time in a child process, so that a finding is
  # saved and the run goes on to the next. Output of the code under test
  # goes to stdout and is dropped; the fuzzer's own and the sanitizers'
  # reports stay on stderr.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$bin/$h" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=4096 \
    -close_fd_mask=1 -artifact_prefix="$found/" "$work" "fuzz/corpus/$h" 2>"$log"
  rc=$?
  execs=$(sed -n 's/^#\([0-9][0-9]*\):.*/\1/p' "$log" | tail -1)
  # A job that dies on a seed may leave an empty artefact that is no input
  # of its own; keep it only if the empty input really fails.
  for f in $(find "$found" -type f -empty); do
    ASAN_OPTIONS=detect_leaks=1 "$bin/$h" "$f" >/dev/null 2>&1 && rm -f "$f"
  done
  n=$(find "$found" -type f -newer "$stamp" | wc -l)
  where=""
  [ "$n" -ne 0 ] && where=" (new files in $found)"
  echo "$h: ${execs:-?} executions in ${seconds}s, corpus $(ls "$work" | wc -l) inputs, $n finding(s)$where"
  if [ "$rc" -ne 0 ] || [ "$n" -ne 0 ]; then
    status=1
    grep -oE "ERROR: [A-Za-z]+: [a-z -]+|FUZZ INVARIANT: .*|runtime error: .*" "$log" | sort | uniq -c | sed "s/^/  /"
  fi
done
exit $status
