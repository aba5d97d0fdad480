#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A plugin's exported interface against the committed baseline of its Qt
# major version, with libabigail. The plugin lib<name>.so has the baseline
# <name>-qt<major>.abi beside this script.
#
# Usage: abi.sh check|update PLUGIN QT_MAJOR_VERSION
#   check   fails, showing abidiff's report, when the built interface differs
#   update  writes the built interface as the new baseline: a deliberate
#           interface change commits the new baseline with the change
set -euo pipefail
mode=$1
plugin=$2
qt_major=$3
here=$(cd "$(dirname "$0")" && pwd)
name=$(basename "$plugin" .so)
baseline=$here/${name#lib}-qt$qt_major.abi
suppressions=$here/interface.supp

if ! readelf --sections --wide "$plugin" | grep -qF .debug_info; then
    echo "$plugin has no debug information: build it with -g" >&2
    exit 1
fi
# Paths, source lines and the libraries linked are left out: they change
# with the checkout and the machine, not with the interface.
dump() { # output
    abidw --no-corpus-path --no-comp-dir-path --no-show-locs --no-architecture --no-elf-needed \
        --drop-undefined-syms --type-id-style hash --suppressions "$suppressions" --out-file "$1" "$plugin"
    sed -i "s|path='[^']*/|path='|" "$1"
}

case $mode in
update)
    dump "$baseline"
    echo "wrote $baseline"
    ;;
check)
    built=$(mktemp --suffix=.abi)
    trap 'rm -f "$built"' EXIT
    dump "$built"
    # The dumps hold the interface only: the comparison needs no suppressions.
    if ! abidiff --no-unreferenced-symbols "$baseline" "$built"; then
        echo "The plugin's interface differs from $baseline."
        echo "A deliberate change: run tests/abi/abi.sh update $plugin $qt_major and commit the baseline with it."
        exit 1
    fi
    ;;
*)
    echo "usage: abi.sh check|update PLUGIN QT_MAJOR_VERSION" >&2
    exit 2
    ;;
esac
