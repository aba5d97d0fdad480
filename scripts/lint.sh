#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checks that need no build, run first by scripts/test.sh: every tracked
# C++ source formatted as .clang-format says, by Debian 12's clang-format
# (14: other versions format some constructs differently), and every tracked
# shell script clean under shellcheck, and every tracked source, build file
# and script stating its licence in an SPDX line near its top. Fails naming
# each file that is not.
# Outside a git checkout, every such file of the tree but build/.
#
# Usage: scripts/lint.sh     (scripts/install-deps.sh test installs both tools)
set -euo pipefail
cd "$(dirname "$0")/.."
# The tracked files the work tree has: a deletion not yet committed is left out.
tracked() { # pathspecs...
    git ls-files -- "$@" | while read -r file; do
        if [ -e "$file" ]; then
            echo "$file"
        fi
    done
}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t sources < <(tracked '*.cpp' '*.h')
    mapfile -t scripts < <(tracked '*.sh' .ci/run debian/tests/save-and-open)
    mapfile -t licensed < <(tracked '*.cpp' '*.h' '*.sh' '*.py' '*.map' '*.supp' '*.dict' '*.options' \
        '*CMakeLists.txt' '*.cmake' '*.1.in' '*.bash-completion' .ci/run debian/rules debian/control \
        'debian/tests/*')
else
    mapfile -t sources < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print)
    mapfile -t scripts < <(find . -path ./build -prune -o -type f \( -name '*.sh' -o -path ./.ci/run \
        -o -path ./debian/tests/save-and-open \) -print)
    mapfile -t licensed < <(find . -path ./build -prune -o -path ./tests/fuzz/corpus -prune -o -type f \( \
        -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' -o -name '*.map' -o -name '*.supp' \
        -o -name '*.dict' -o -name '*.options' -o -name CMakeLists.txt -o -name '*.cmake' -o -name '*.1.in' \
        -o -name '*.bash-completion' -o -path ./.ci/run -o -path ./debian/rules -o -path ./debian/control \
        -o -path './debian/tests/*' \) -print)
fi
failed=0

echo "== formatting: ${#sources[@]} C++ files with $(clang-format-14 --version)"
unformatted=()
for source in "${sources[@]}"; do
    clang-format-14 --dry-run -Werror "$source" 2>/dev/null || unformatted+=("$source")
done
if ((${#unformatted[@]})); then
    echo "not formatted as .clang-format says (clang-format-14 -i FILE mends one):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    failed=1
fi

echo "== shellcheck: ${#scripts[@]} scripts"
if ! shellcheck -x "${scripts[@]}"; then
    failed=1
fi

echo "== licence: ${#licensed[@]} files state SPDX-License-Identifier: MIT"
unlicensed=()
for file in "${licensed[@]}"; do
    head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT' || unlicensed+=("$file")
done
if ((${#unlicensed[@]})); then
    echo "no SPDX-License-Identifier: MIT line in the first three lines (see LICENSE):" >&2
    printf '  %s\n' "${unlicensed[@]}" >&2
    failed=1
fi
exit "$failed"
