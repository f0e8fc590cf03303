#!/usr/bin/env bash
# Fails when a source outside a gui/ folder and lforms/ includes a Qt header,
# naming each such file and line.
# Argument: the source root.
set -euo pipefail
root=${1:?source root}
cd "$root"
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Z][A-Za-z]*|Qt[A-Za-z]*/[^">]*)[">]' \
          --include='*.h' --include='*.cpp' utils lutils wutils orvante tests bench fuzz lforms 2>/dev/null |
        grep -vE '^([^:]*/)?gui/|^lforms/' || true)
if [ -n "$found" ]; then
  echo "Qt headers included outside the gui folders and lforms/:"
  printf '  %s\n' "$found"
  exit 1
fi
echo "OK: Qt headers only in the gui folders and lforms/"
