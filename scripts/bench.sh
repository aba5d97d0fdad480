#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the benchmarks (the preset bench: Release,
# Qt 6, in build/bench) and runs
# them; extra arguments go to the benchmark binary (e.g. --benchmark_filter=reader).
# Then every format's open of a million entries on a hot cache
# (bench/openbench.py) and the rewrites (bench/rewritebench.py), and, where
# FUSE is usable, the share benchmarks (bench/sharebench.py): open and save on
# the simulated slow share, and open, save and list on a real one, sshfs
# between two network namespaces of its own (where they can be made), set up
# and taken down by itself. Last, one table of every ratio measured, with
# its goal beside it.
# --share-only runs just the slow share's, --sshfs-only just the real one's,
# and the arguments after either go to bench/sharebench.py (e.g.
# --repetitions 9, or for sshfs --round-trip-ms 5 --lines 20000 --files 2000).
set -euo pipefail
cd "$(dirname "$0")/.."
shares=(slow sshfs)
if [ "${1:-}" = --share-only ]; then
    shares=(slow)
    shift
elif [ "${1:-}" = --sshfs-only ]; then
    shares=(sshfs)
    shift
fi
bash scripts/install-deps.sh bench
# shellcheck source=scripts/parallelism.sh
source scripts/parallelism.sh
dir=build/bench
cmake --preset bench
python=/usr/bin/python3 # Debian's interpreter, the one python3-mutagen belongs to
work=$(mktemp -d)
ratios=$work/ratios.tsv
: >"$ratios"
harness=
# Whatever happens, the harness stops and the shares go away (the slow
# share's server ends with it; the harness takes down the sshfs share's
# namespaces, servers and mount, and what it left when killed outright goes
# here); the files are removed only then, and never through a mount.
cleanup() {
    if [ -n "$harness" ]; then
        kill "$harness" 2>/dev/null || true
        wait "$harness" 2>/dev/null || true
        for namespace in "csvplaylist-client-$harness" "csvplaylist-server-$harness"; do
            ip netns pids "$namespace" 2>/dev/null | xargs -r kill 2>/dev/null || true
            ip netns delete "$namespace" 2>/dev/null || true
        done
    fi
    for share in "$work"/*/share; do
        fusermount3 -u -z "$share" 2>/dev/null || true
    done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# One table of every ratio measured: at the end, or where the share
# benchmarks cannot run.
report() {
    if [ -s "$ratios" ]; then
        echo
        echo "== every ratio measured, with its goal"
        "$python" bench/ratios.py "$ratios"
    fi
}
if [ ${#shares[@]} = 2 ]; then
    cmake --build --preset bench --target csvplaylist-bench statfloor csvplaylist playlistformats makesample
    "$dir/bench/csvplaylist-bench" --benchmark_counters_tabular=true "$@"
    mkdir "$work/open" "$work/rewrites"
    "$python" bench/openbench.py --build "$dir" --work "$work/open" --ratios "$ratios"
    "$python" bench/rewritebench.py --build "this=$dir" --work "$work/rewrites" --ratios "$ratios"
fi

skip_share() {
    echo "bench.sh: $1, so the share benchmarks do not run" >&2
    report
    exit 0
}
if ! [ -c /dev/fuse ] || ! [ -r /dev/fuse ] || ! [ -w /dev/fuse ]; then
    skip_share "/dev/fuse is not usable"
fi
command -v fusermount3 >/dev/null || skip_share "fusermount3 is missing"
pkg-config --exists fuse3 || skip_share "libfuse3 is missing"
"$python" -c "import mutagen" 2>/dev/null || skip_share "python3-mutagen is missing"
cmake --build --preset bench --target slowshare statfloor csvplaylist playlistformats makesample
[ -x "$dir/bench/slowshare" ] || skip_share "the share was not built"

share_arguments=()
if [ ${#shares[@]} = 1 ]; then
    share_arguments=("$@")
fi
for share in "${shares[@]}"; do
    mkdir "$work/$share"
    # In the background, so that a signal reaches the traps at once.
    "$python" bench/sharebench.py --share "$share" --build "$dir" --work "$work/$share" --ratios "$ratios" \
        "${share_arguments[@]}" &
    harness=$!
    wait "$harness"
    harness=
done
report
