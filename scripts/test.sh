#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, then builds and tests warning-free: the presets
# default (Qt 6 RelWithDebInfo with Make) and qt5 (Qt 5 Release with Ninja),
# which together cover both Qt versions, both build types and both
# generators; the plugins built alone (preset plugins); the hardening checks
# (sanitizers, memcheck, fuzzing); and, where a bare Debian 12 root can be
# made, the Debian packages and their install check (scripts/package.sh).
# The builds go to build/<preset> (CMakePresets.json).
# Builds, test runs and fuzz targets use every core unless
# CMAKE_BUILD_PARALLEL_LEVEL, CTEST_PARALLEL_LEVEL and FUZZ_JOBS say otherwise
# (scripts/parallelism.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# The packages of every step, checked here once for the scripts below.
jobs=(test package)
bash scripts/install-deps.sh "${jobs[@]}"
export CSVPLAYLIST_DEPS_CHECKED="${jobs[*]}"
# shellcheck source=scripts/parallelism.sh
source scripts/parallelism.sh

# The formatting of the C++ sources and the shell scripts' lint, before any
# build.
bash scripts/lint.sh

build_and_test() { # preset
    echo "== $1"
    cmake --preset "$1"
    cmake --build --preset "$1"
    ctest --preset "$1"
}
build_and_test default
build_and_test qt5

# Configured as if TagLib and pkg-config were absent, the plugins alone
# build, install, and need nothing beyond QtCore, libexpat (XSPF) and the C++ runtime.
echo "== the plugins alone"
plugin=build/plugins
cmake --preset plugins
cmake --build --preset plugins
rm -rf "$plugin/prefix"
cmake --install "$plugin" --prefix "$plugin/prefix"
expected=(csv m3u pls xspf)
mapfile -t installed < <(find "$plugin/prefix" ! -type d | sort)
for index in "${!expected[@]}"; do
    wanted="$plugin/prefix/lib*/zarn/playlistformats/lib${expected[index]}playlistformat.so"
    # shellcheck disable=SC2053 # the pattern is meant to match
    if [ ${#installed[@]} -ne ${#expected[@]} ] || [[ ${installed[index]} != $wanted ]]; then
        echo "the plugin-only install holds ${#installed[@]} files, not the plugins alone in lib*/zarn/playlistformats:" >&2
        printf '  %s\n' "${installed[@]}" >&2
        exit 1
    fi
done
for plugin_file in "${installed[@]}"; do
    for library in $(readelf -d "$plugin_file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        case $library in
        libQt6Core.so.* | libexpat.so.* | libstdc++.so.* | libgcc_s.so.* | libc.so.* | libm.so.*) ;;
        *)
            echo "$plugin_file needs $library" >&2
            exit 1
            ;;
        esac
    done
done
echo "the plugins alone: ${installed[*]}, needing QtCore, libexpat and the C++ runtime only"

# Sanitizers, memcheck (on the Qt 6 build above) and the fuzz targets.
bash scripts/hardening.sh build/default

# The Debian packages, lintian, and their install check in a bare Debian 12
# root, where one can be made: as root, with the apt mirror reachable.
echo "== the Debian packages"
if bash scripts/package.sh root; then
    bash scripts/package.sh build check
else
    echo "the Debian packages and their install check skipped: no bare Debian 12 root (see above)"
fi
