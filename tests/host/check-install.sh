#!/usr/bin/env bash
# The installed host finds the plugin installed with it, not the build tree's.
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
plugin=$(find "$prefix" -path '*/lib*/csvplaylist/plugins/libcsvplaylistformat.so')
if [ -z "$plugin" ]; then
    echo "no plugin under $prefix/lib*/csvplaylist/plugins"
    exit 1
fi
info=$("$prefix/bin/csvplaylist" info)
if ! grep -qxF "plugin: $plugin" <<<"$info"; then
    echo "the installed host does not load $plugin:"
    echo "$info"
    exit 1
fi
