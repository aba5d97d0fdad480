#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion offers the commands of `csvplaylist --help`, and after
# each command the options its synopsis names. bash-completion's helpers are
# stood in for, so that it need not be installed.
# Usage: check-completion.sh CSVPLAYLIST COMPLETION
set -euo pipefail
program=$1
completion=$2

# They set the completion function's own variables, and are called by it.
# shellcheck disable=SC2034,SC2317
_init_completion() {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
}
# shellcheck disable=SC2317
_filedir() { COMPREPLY=(); }
# shellcheck source=/dev/null
source "$completion"

# What the completion offers for the words, the last one being completed.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _csvplaylist
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

help=$("$program" --help)
commands=$(awk '/^Commands:$/ { listed = 1; next } listed && /^$/ { exit } listed && /^  [a-z]/ { print $1 }' \
    <<<"$help" | sort)
failed=0
if [[ $commands != "$(offered csvplaylist "")" ]]; then
    echo "the commands of --help and those completed differ:"
    diff <(echo "$commands") <(offered csvplaylist "") || true
    failed=1
fi
common=$(offered csvplaylist --)
for command in $commands; do
    synopsis=$(awk -v name="$command" '$1 == name { $1 = ""; print; exit }' <<<"$help")
    named=$(grep -o -- '--[a-z-]*' <<<"$synopsis" | sort -u || true)
    own=$(comm -13 <(echo "$common") <(offered csvplaylist "$command" --))
    if [[ $named != "$own" ]]; then
        echo "$command: its synopsis names options [${named//$'\n'/ }], the completion offers [${own//$'\n'/ }]"
        failed=1
    fi
done
exit $failed
