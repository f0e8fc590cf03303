#!/usr/bin/env bash
# Fails when a tracked C++ source of the project is not formatted the way the
# root .clang-format says, naming every such file and the command that
# formats it. Run from anywhere: the source root is the script's parent.
# Arguments: the clang-format program (default: clang-format on the path).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=${1:-clang-format}
if ! command -v "$format" >/dev/null 2>&1; then
  echo "check_format: $format is not installed (scripts/setup.sh installs it)"
  exit 1
fi
folders=(utils lutils wutils orvante tests bench fuzz)
# The tracked files where this is a git checkout (a stray scratch file is not
# the project's), else every source under the folders.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- "${folders[@]}" | grep -E '\.(h|cpp)$')
else
  mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "check_format: no sources found under ${folders[*]}"
  exit 1
fi
# One run over all files: every place that differs is a warning naming its
# file; the list of files is what a reader needs.
out=$("$format" --style="file:$root/.clang-format" --dry-run --Werror --ferror-limit=1 \
        "${files[@]}" 2>&1) && status=0 || status=$?
if [ $status -eq 0 ]; then
  echo "check_format: ${#files[@]} files formatted"
  exit 0
fi
bad=$(printf '%s\n' "$out" | sed -n 's/^\([^:]*\.\(h\|cpp\)\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ -z "$bad" ]; then
  # Not a formatting difference (an unreadable style file, a crash): show it.
  printf '%s\n' "$out"
  exit 1
fi
echo "check_format: $(printf '%s\n' "$bad" | wc -l) of ${#files[@]} files differ from .clang-format:"
printf '  %s\n' $bad
echo "Format them with: $format -i <file>..."
exit 1
