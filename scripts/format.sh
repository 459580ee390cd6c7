#!/usr/bin/env bash
# Usage: scripts/format.sh [--check]
#
# Formats every C++ file of the tree with clang-format: .clang-format at the top for
# the application, the panel, the tests and the benchmark (two spaces), and the one in
# ogl/ (linked from vexl/, tests/ogl/ and tests/vexl/) for the GL helper layer and the
# math library (tabs), which also takes tests/support/ogl_support.*, as .editorconfig
# says. With --check it changes nothing and prints how many lines formatting would
# change (added and removed, as git counts them), exiting 1 when that is not zero.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format: clang-format is missing (scripts/install-deps.sh --format)" >&2; exit 2; }
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac

# Each file with the style it takes.
format() {
  case "$1" in
    tests/support/ogl_support.*) clang-format --style=file:ogl/.clang-format "$@" ;;
    *) clang-format "$@" ;;
  esac
}

changed=0
while IFS= read -r f; do
  if [ "$check" = 1 ]; then
    n=$(format "$f" | diff "$f" - | grep -c '^[<>]' || true)
    changed=$((changed + n))
  else
    format "$f" -i
  fi
done < <(git ls-files '*.cpp' '*.h')

if [ "$check" = 1 ]; then
  echo "$changed lines would change"
  [ "$changed" -eq 0 ]
fi
