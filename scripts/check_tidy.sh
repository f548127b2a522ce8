#!/usr/bin/env bash
# Runs clang-tidy, with the checks the repository's .clang-tidy enables, on the C++ files a
# change touches: the files given, or else those changed since the last commit and in it
# (a changed header brings in the source file of the same name). Fails on any finding, and
# on a file clang-tidy cannot read.
# Needs a configured build (its compile_commands.json): TRUVANE_BUILD_DIR or ./build.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
build="${TRUVANE_BUILD_DIR:-$here/build}"
tidy="$(command -v clang-tidy-14 || command -v clang-tidy || true)"
if [ -z "$tidy" ]; then
  echo "check_tidy: clang-tidy is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check_tidy: no $build/compile_commands.json; build first" >&2
  exit 1
fi
if [ $# -gt 0 ]; then
  changed=("$@")
else
  # A merge touches only the files it resolved (those that differ from every parent): the
  # rest came in checked on their own branch, and a merge of main brings in hundreds.
  mapfile -t changed < <({
    git diff --name-only HEAD
    if git rev-parse -q --verify HEAD^2 >/dev/null; then
      git diff-tree -c -r --name-only --no-commit-id HEAD
    elif git rev-parse -q --verify HEAD~1 >/dev/null; then
      git diff --name-only HEAD~1 HEAD
    fi
  } | sort -u)
fi
# Only files the build compiles can be checked: headers through their source file.
mapfile -t compiled < <(python3 -c '
import json, os, sys
root = sys.argv[1]
for e in json.load(open(sys.argv[2])):
    print(os.path.relpath(os.path.join(e["directory"], e["file"]), root))
' "$here" "$build/compile_commands.json" | sort -u)
declare -A known=()
for f in "${compiled[@]}"; do known["$f"]=1; done
files=()
for f in "${changed[@]}"; do
  case "$f" in
    *.h) f="${f%.h}.cpp" ;;
    *.cpp) ;;
    *) continue ;;
  esac
  [ -f "$f" ] && [ -n "${known[$f]:-}" ] && files+=("$f")
done
if [ ${#files[@]} -eq 0 ]; then
  echo "check_tidy: no compiled C++ file changed"
  exit 0
fi
mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u)
echo "check_tidy: ${#files[@]} file(s)"
# clang-tidy exits non-zero only on a file it cannot compile (findings are warnings): that
# fails the check too, with clang's own error lines.
# The compile commands are gcc's: a CI build makes some gcc-only warnings errors
# (-Werror=stringop-overread...), which clang would refuse as unknown options.
status=0
out=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "${TRUVANE_JOBS:-$(nproc)}" "$tidy" -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option 2>&1) || status=$?
findings=$(grep -E '^([^ ]+:[0-9]+:[0-9]+: )?(warning|error):' <<<"$out" || true)
if [ -n "$findings" ] || [ "$status" -ne 0 ]; then
  echo "$findings" >&2
  echo "check_tidy: findings above (the checks are in .clang-tidy)" >&2
  exit 1
fi
