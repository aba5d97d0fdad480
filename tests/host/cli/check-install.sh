#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed host finds the plugin installed with it, from its own
# folder: not the build tree's, whose path it does not hold, and still after
# the whole installation has moved. The plugins component alone installs the
# plugins and nothing else.
set -euo pipefail
cmake=$1
build=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
"$cmake" --install "$build" --prefix "$root/prefix" >/dev/null
mv "$root/prefix" "$root/moved"
plugin=$(find "$root/moved" -path '*/lib*/zarn/playlistformats/libcsvplaylistformat.so')
if [ -z "$plugin" ]; then
    echo "no plugin under $root/moved/lib*/zarn/playlistformats"
    exit 1
fi
if grep -qF "$build/libcsvplaylistformat.so" "$root/moved/bin/csvplaylist"; then
    echo "the installed host holds the build tree's plugin path"
    exit 1
fi
info=$("$root/moved/bin/csvplaylist" info)
if ! grep -qxF "plugin: $plugin" <<<"$info"; then
    echo "the installed host does not load $plugin:"
    echo "$info"
    exit 1
fi

"$cmake" --install "$build" --prefix "$root/plugins" --component plugins >/dev/null
others=$(find "$root/plugins" ! -type d ! -path '*/lib*/zarn/playlistformats/lib*playlistformat.so')
if [ -n "$others" ]; then
    echo "the plugins component installs more than the plugins:"
    echo "$others"
    exit 1
fi
