#!/usr/bin/env bash
# Every C++ file of ours against .clang-format: fails (listing the files) if any would change.
# --fix rewrites them instead. Runs in seconds, before anything is built.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

format=$(command -v clang-format-14 || true)
[ -n "$format" ] || { echo "check-format: clang-format-14 is missing (scripts/setup.sh installs it)" >&2; exit 1; }

mapfile -t files < <(git ls-files -- 'source/*.cpp' 'source/*.h' 'tools/*.cpp' 'tools/*.h' 'tests/*.cpp' 'tests/*.h' \
                                     'bench/*.cpp' 'bench/*.h')
if [ "${1:-}" = --fix ]; then
  "$format" -i "${files[@]}"
  exit 0
fi

unformatted=()
for f in "${files[@]}"; do
  "$format" --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "check-format: these files differ from .clang-format (bash scripts/check-format.sh --fix):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format"
