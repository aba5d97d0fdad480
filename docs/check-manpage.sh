#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page and `csvplaylist --help` name the same commands and the
# same long options, and the page, the program's --version and the project
# give the same version.
# Usage: check-manpage.sh CSVPLAYLIST MANPAGE VERSION
set -euo pipefail
program=$1
page=$2
version=$3
help=$("$program" --help)
# The page's text with roff's escaped hyphens as plain ones.
text=$(sed 's/\\-/-/g' "$page")
failed=0

differ() { # what, names in --help, names in the page
    local what=$1 missing extra
    missing=$(comm -23 <(sort -u <<<"$2") <(sort -u <<<"$3"))
    extra=$(comm -13 <(sort -u <<<"$2") <(sort -u <<<"$3"))
    if [ -n "$missing" ]; then
        echo "$what in --help but not in the manual page: ${missing//$'\n'/ }"
        failed=1
    fi
    if [ -n "$extra" ]; then
        echo "$what in the manual page but not in --help: ${extra//$'\n'/ }"
        failed=1
    fi
}

# Commands: in --help, the lines indented by two under "Commands:"; in the
# page, each tagged paragraph's first word under COMMANDS.
help_commands=$(sed -n '/^Commands:$/,/^$/s/^  \([a-z][a-z]*\).*/\1/p' <<<"$help")
page_commands=$(awk '/^\.SH /{section=$2} section=="COMMANDS" && tagged {print $2} {tagged=($1==".TP")}' <<<"$text")
differ commands "$help_commands" "$page_commands"

long_options() { grep -o -- '--[a-z][a-z-]*' | sed 's/-*$//' | sort -u; }
differ options "$(long_options <<<"$help")" "$(long_options <<<"$text")"

printed=$("$program" --version)
[ "$printed" = "csvplaylist $version" ] || {
    echo "--version prints \"$printed\", not \"csvplaylist $version\""
    failed=1
}
grep -qF "\"csvplaylist $version\"" "$page" || {
    echo "the manual page does not name version $version"
    failed=1
}
exit "$failed"
