#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages into dist/ and checks that they install like
# real software:
#   build   dpkg-buildpackage on a copy of the work tree (Qt 6, running the
#           tests but the slow ones; DEB_BUILD_OPTIONS=nocheck skips them),
#           the packages and their debug symbols into dist/, then lintian,
#           failing on an error or a warning;
#   root    the bare Debian 12 root of the check (debootstrap minbase from
#           the machine's apt mirror), made once and kept under
#           build/package/; fails, saying why, where it cannot be made;
#   check   in a copy of that root, by chroot: apt-get installs dist/*.deb
#           with their dependencies, runs the packages' own tests
#           (debian/tests: the installed csvplaylist saves and opens
#           playlists), checks that csvplaylist loads the plugins where the
#           package put them, and that apt-get purge leaves none of the
#           packages' files.
# Without a step, build then check. Needs root for the root and the check.
# Usage: scripts/package.sh [build|root|check]...
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
# shellcheck source=scripts/parallelism.sh
source scripts/parallelism.sh
work=$repo/build/package
dist=$repo/dist
pristine=$work/bookworm-root
archives=$work/apt-archives

# The package version's upstream part and the CMake project's version are
# one number.
check_versions() {
    local project package
    project=$(sed -n 's/^project(csvplaylist VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
    package=$(dpkg-parsechangelog -l debian/changelog -S Version)
    if [ "${package%-*}" != "$project" ]; then
        echo "debian/changelog has version $package, the CMake project $project" >&2
        exit 1
    fi
}

build() {
    bash scripts/install-deps.sh package
    check_versions
    echo "== the packages"
    local source=$work/source
    rm -rf "$work/source" "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo
    mkdir -p "$source"
    # The work tree as it stands, tracked and new files alike, without what
    # git ignores (the build folders).
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
        tar -c --null -T - | tar -x -C "$source"
    (cd "$source" && dpkg-buildpackage -b -us -uc "-j$CMAKE_BUILD_PARALLEL_LEVEL")
    rm -rf "$dist"
    mkdir -p "$dist"
    mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$dist"/
    echo "== lintian"
    # Failing on a warning too; the packages close no bug that asked for
    # them (initial-upload-closes-no-bugs), as they are not in Debian.
    lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs --display-info "$dist"/*.changes
    for package in "$dist"/*.deb; do
        echo "-- $(basename "$package")"
        dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print "  " $6 ($7 ? " " $7 " " $8 : "")}'
    done
}

# The first bookworm mirror that apt is configured with.
mirror() {
    local found
    found=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk '$1 == "deb" && $3 == "bookworm" {print $2; exit}')
    if [ -z "$found" ]; then
        found=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '
            /^URIs:/ {uri = $2}
            /^Suites:/ {for (i = 2; i <= NF; i++) if ($i == "bookworm") {print uri; exit}}')
    fi
    echo "${found:-http://deb.debian.org/debian}"
}

make_root() {
    if [ -x "$pristine/usr/bin/apt-get" ]; then
        return
    fi
    if [ "$(id -u)" != 0 ]; then
        echo "the check's Debian root needs root (debootstrap, chroot)" >&2
        return 1
    fi
    bash scripts/install-deps.sh package
    mkdir -p "$work"
    local url
    url=$(mirror)
    if ! /usr/lib/apt/apt-helper download-file "$url/dists/bookworm/Release" "$work/Release" >/dev/null 2>&1; then
        echo "the apt mirror $url cannot be reached" >&2
        return 1
    fi
    echo "== a bare Debian 12 root from $url"
    rm -rf "$pristine.new"
    if ! debootstrap --variant=minbase bookworm "$pristine.new" "$url" >"$work/debootstrap.log" 2>&1; then
        echo "debootstrap failed (its log: $work/debootstrap.log)" >&2
        rm -rf "$pristine.new"
        return 1
    fi
    mv "$pristine.new" "$pristine"
}

check() {
    make_root
    echo "== the install check"
    # Global, for the trap that removes it at the end.
    root=$(mktemp -d "$work/check.XXXXXX")
    mkdir -p "$archives/partial"
    cp -a "$pristine/." "$root/"
    mounted=()
    # shellcheck disable=SC2317 # called by the trap
    clean_up() {
        local index
        for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
            umount "${mounted[index]}"
        done
        rm -rf "$root"
    }
    trap clean_up EXIT
    mount -t proc proc "$root/proc" && mounted+=("$root/proc")
    mount --bind /dev "$root/dev" && mounted+=("$root/dev")
    mount --bind /dev/pts "$root/dev/pts" && mounted+=("$root/dev/pts")
    # The downloaded packages, kept between checks.
    mount --bind "$archives" "$root/var/cache/apt/archives" && mounted+=("$root/var/cache/apt/archives")
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mkdir -p "$root/tmp/debs"
    cp "$dist"/*.deb "$root/tmp/debs/"
    cp -r debian/tests "$root/tmp/debian-tests"
    local packages
    mapfile -t packages < <(for deb in "$dist"/*.deb; do dpkg-deb -f "$deb" Package; done)
    in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }

    in_root apt-get update -q >/dev/null
    in_root sh -c 'apt-get install -y -q /tmp/debs/*.deb' >"$work/install.log"
    in_root dpkg -L "${packages[@]}" | sort -u >"$work/files"

    local plugins info version
    plugins=$(in_root sh -c 'echo /usr/lib/*/zarn/playlistformats')
    version=$(dpkg-parsechangelog -l debian/changelog -S Version)
    if [ "$(in_root csvplaylist --version)" != "csvplaylist ${version%-*}" ]; then
        echo "the installed csvplaylist --version does not say csvplaylist ${version%-*}" >&2
        exit 1
    fi
    # Each of the packages' tests as autopkgtest runs it: in a scratch
    # folder of its own, failing on a non-zero exit status or on output to
    # the standard error.
    local tests test errors
    read -r -a tests <<<"$(sed -n 's/^Tests: *//p' debian/tests/control | tr '\n' ' ')"
    for test in "${tests[@]}"; do
        in_root mkdir "/tmp/$test"
        errors=$(in_root env AUTOPKGTEST_TMP="/tmp/$test" "/tmp/debian-tests/$test" 2>&1 >/dev/null) || {
            echo "the packages' test $test failed: $errors" >&2
            exit 1
        }
        if [ -n "$errors" ]; then
            echo "the packages' test $test wrote to the standard error: $errors" >&2
            exit 1
        fi
        echo "the packages' test $test passed"
    done
    info=$(in_root csvplaylist info)
    for format in csv m3u pls xspf; do
        if ! grep -qxF "plugin: $plugins/lib${format}playlistformat.so" <<<"$info"; then
            echo "the installed csvplaylist does not load $plugins/lib${format}playlistformat.so:" >&2
            echo "$info" >&2
            exit 1
        fi
    done
    in_root man -w csvplaylist >/dev/null 2>&1 || [ -e "$root/usr/share/man/man1/csvplaylist.1.gz" ] || {
        echo "no manual page installed" >&2
        exit 1
    }
    echo "installed ${packages[*]}: csvplaylist loads the plugins from $plugins"

    in_root apt-get purge -y -q "${packages[@]}" >>"$work/install.log"
    local left=()
    while IFS= read -r file; do
        if [ -e "$root$file" ] && ! [ -e "$pristine$file" ]; then
            left+=("$file")
        fi
    done <"$work/files"
    if ((${#left[@]})); then
        echo "apt-get purge left the packages' files:" >&2
        printf '  %s\n' "${left[@]}" >&2
        exit 1
    fi
    echo "purged: none of the $(wc -l <"$work/files") paths of the packages is left"
}

(($#)) || set -- build check
for step in "$@"; do
    case $step in
    build) build ;;
    root) make_root ;;
    check) check ;;
    *)
        echo "package.sh: unknown step $step (build, root or check)" >&2
        exit 2
        ;;
    esac
done
