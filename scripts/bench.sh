#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks (Release, Qt 6) and runs
# them; extra arguments go to the benchmark binary (e.g. --benchmark_filter=reader).
# Then, where FUSE is usable, the slow-share benchmarks (bench/sharebench.py):
# open and save on a simulated network share. --share-only runs just those,
# and the arguments after it go to bench/sharebench.py (e.g. --repetitions 9).
set -euo pipefail
cd "$(dirname "$0")/.."
share_only=false
if [ "${1:-}" = --share-only ]; then
    share_only=true
    shift
fi
bash scripts/install-deps.sh bench
# shellcheck source=scripts/parallelism.sh
source scripts/parallelism.sh
dir=build/bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCSVPLAYLIST_BENCHMARKS=ON
if ! $share_only; then
    cmake --build "$dir" --target csvplaylist-bench
    "$dir/bench/csvplaylist-bench" --benchmark_counters_tabular=true "$@"
fi

skip_share() {
    echo "bench.sh: $1, so the slow-share benchmarks do not run" >&2
    exit 0
}
if ! [ -c /dev/fuse ] || ! [ -r /dev/fuse ] || ! [ -w /dev/fuse ]; then
    skip_share "/dev/fuse is not usable"
fi
command -v fusermount3 >/dev/null || skip_share "fusermount3 is missing"
pkg-config --exists fuse3 || skip_share "libfuse3 is missing"
# Debian's interpreter, the one python3-mutagen belongs to.
python=/usr/bin/python3
"$python" -c "import mutagen" 2>/dev/null || skip_share "python3-mutagen is missing"
cmake --build "$dir" --target slowshare statfloor csvplaylist csvplaylistformat makesample
[ -x "$dir/bench/slowshare" ] || skip_share "the share was not built"

work=$(mktemp -d)
harness=
# Whatever happens, the harness stops and the share goes away (its server
# ends with it); the files are removed only then, and never through a mount.
cleanup() {
    [ -z "$harness" ] || kill "$harness" 2>/dev/null || true
    fusermount3 -u -z "$work/share" 2>/dev/null || true
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# In the background, so that a signal reaches the traps at once.
share_arguments=()
if $share_only; then
    share_arguments=("$@")
fi
"$python" bench/sharebench.py --build "$dir" --work "$work" "${share_arguments[@]}" &
harness=$!
wait "$harness"
harness=
