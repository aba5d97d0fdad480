#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that the given jobs need, those missing only:
#   plugin  the plugin alone (-DCSVPLAYLIST_HOST=OFF -DCSVPLAYLIST_TESTS=OFF)
#   demo    the plugin and the command-line host, with Qt 6 and Qt 5
#   test    scripts/test.sh: the formatting and shell-script checks, both Qt
#           versions, both generators, the ABI check, the sanitizers,
#           memcheck, the fuzz targets and GNOME's playlist parser for the
#           interop test
#   bench   scripts/bench.sh: the benchmarks and the simulated slow share
#   fuzz    the fuzz targets under libFuzzer
#   package scripts/package.sh: the Debian packages, lintian and the bare
#           Debian 12 root of the install check
# Without a job, the packages of every job. The jobs named in
# CSVPLAYLIST_DEPS_CHECKED (separated by blanks) are passed over: a script
# that checked them sets it for the scripts it runs, so that one run checks
# once.
# Usage: scripts/install-deps.sh [JOB...]
set -euo pipefail
plugin=(cmake g++ make qt6-base-dev libexpat1-dev)
demo=("${plugin[@]}" qtbase5-dev pkg-config libtag1-dev)
fuzz=("${demo[@]}" clang libclang-rt-14-dev)
test=("${fuzz[@]}" ninja-build binutils abigail-tools valgrind util-linux git clang-format-14 shellcheck strace
    libtotem-plparser-dev)
# The tools, and debian/control's Build-Depends, the tests' among them.
package=(build-essential debhelper dpkg-dev lintian debootstrap git cmake pkg-config qt6-base-dev libexpat1-dev libtag1-dev
    abigail-tools libtotem-plparser-dev)
bench=("${demo[@]}" libbenchmark-dev fuse3 libfuse3-dev python3 python3-mutagen sshfs
    openssh-server openssh-client iproute2)
(($#)) || set -- test bench
read -r -a checked <<<"${CSVPLAYLIST_DEPS_CHECKED:-}"
packages=()
for job in "$@"; do
    if [[ " ${checked[*]} " == *" $job "* ]]; then
        continue
    fi
    case $job in
    plugin) packages+=("${plugin[@]}") ;;
    demo) packages+=("${demo[@]}") ;;
    test) packages+=("${test[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    package) packages+=("${package[@]}") ;;
    *)
        echo "install-deps.sh: unknown job $job (plugin, demo, test, bench, fuzz or package)" >&2
        exit 2
        ;;
    esac
done
missing=()
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
((${#missing[@]})) || exit 0
sudo=()
[ "$(id -u)" = 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
