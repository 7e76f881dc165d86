#!/usr/bin/env bash
# The checks of the sources that need no build, which scripts/test.sh runs
# before it builds anything: shellcheck over every tracked shell script (the
# *.sh files and the scripts without an extension that start a shell; the
# settings are in .shellcheckrc), and clang-format over every tracked C++
# file (.clang-format). Fails with a line for each file that has a finding.
#
#   scripts/check-sources.sh
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in git shellcheck clang-format; do
  command -v "$tool" >/dev/null ||
    { echo "check-sources: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# The tracked files, as git lists them; a tree it will not read (another
# user's, say) would otherwise look like one without files.
git ls-files --error-unmatch scripts/check-sources.sh >/dev/null ||
  { echo "check-sources: git cannot list the tracked files here" >&2; exit 1; }
scripts=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  case "${file##*/}" in
    *.sh) scripts+=("$file") ;;
    *.*) ;;
    *) if head -n1 "$file" | grep -qE '^#! */([^ ]*/)?(env +)?(sh|bash|dash|ksh)( |$)'; then
         scripts+=("$file")
       fi ;;
  esac
done < <(git ls-files -z)
sources=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] && sources+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')

# Each finding on a line of its own, file:line:column first; then the files.
findings=0
if ! out=$(shellcheck -x -f gcc "${scripts[@]}" 2>&1); then
  echo "$out" >&2
  while IFS= read -r file; do
    echo "check-sources: shellcheck finds fault with $file" >&2
  done < <(echo "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: .*/\1/p' | sort -u)
  findings=1
fi
if ! out=$(clang-format --dry-run --Werror "${sources[@]}" 2>&1); then
  echo "$out" >&2
  while IFS= read -r file; do
    echo "check-sources: $file is not formatted as clang-format would (clang-format -i $file)" >&2
  done < <(echo "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
  findings=1
fi
[ $findings -eq 0 ] || exit 1
echo "check-sources: ${#scripts[@]} shell scripts and ${#sources[@]} C++ files are clean"
