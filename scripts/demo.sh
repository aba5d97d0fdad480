#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job on samples that the project makes itself: installs what is
# missing, builds with Qt 6, writes a few tagged WAV files, saves a playlist
# of them with csvplaylist, opens and lists it, and saves one with relative
# paths that moves with the music.
# With the argument qt5 it builds with Qt 5 instead. The builds are the
# presets default and qt5, in build/<preset>.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh demo
# shellcheck source=scripts/parallelism.sh
source scripts/parallelism.sh
preset=default
if [ "${1:-}" = qt5 ]; then
    preset=qt5
fi
build=build/$preset
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target csvplaylist makesample >/dev/null

demo=$PWD/$build/samples
rm -rf "$demo"
mkdir -p "$demo/music" "$demo/home/.zarn"
makesample=$build/tools/makesample
"$makesample" --title "Morning" --artist "The Samples" --album "Quiet Hours" --track 1 --year 2024 --seconds 3 \
    "$demo/music/01 morning.wav"
"$makesample" --title "Noon" --artist "The Samples" --album "Quiet Hours" --track 2 --year 2024 --seconds 2 \
    "$demo/music/02 noon.wav"
"$makesample" --title "Nuit étoilée" --artist "Ensemble Ökö" --track 3 --year 2025 --seconds 4 \
    "$demo/music/03 nuit.wav"
"$makesample" --seconds 2 "$demo/music/untagged.wav"

# The host's settings file, in a home of the demo's own.
cat >"$demo/home/.zarn/zarnrc" <<'SETTINGS'
[PlayList]
load_metadata=true
title_format=%n. %p - %t
SETTINGS
csvplaylist() { HOME=$demo/home "$build/host/cli/csvplaylist" "$@"; }

echo "== settings file ~/.zarn/zarnrc"
cat "$demo/home/.zarn/zarnrc"
echo
echo "== csvplaylist save $demo/demo.csv $demo/music/*.wav"
csvplaylist save "$demo/demo.csv" "$demo"/music/*.wav
cat "$demo/demo.csv"
echo
echo "== csvplaylist open $demo/demo.csv"
csvplaylist open "$demo/demo.csv"
echo
echo "== csvplaylist list $demo/demo.csv  (title, length, path)"
csvplaylist list "$demo/demo.csv"
echo
echo "== csvplaylist convert $demo/demo.csv $demo/demo.xspf  (for players that read XSPF)"
csvplaylist convert "$demo/demo.csv" "$demo/demo.xspf"
cat "$demo/demo.xspf"
echo "== csvplaylist check $demo/demo.xspf  (exit status 0: every entry is there)"
csvplaylist check "$demo/demo.xspf"
echo
echo "== csvplaylist save --relative $demo/music/relative.csv $demo/music"
csvplaylist save --relative "$demo/music/relative.csv" "$demo/music"
cat "$demo/music/relative.csv"
echo
echo "== the music folder moved: csvplaylist open $demo/moved/relative.csv"
rm -rf "$demo/moved"
mv "$demo/music" "$demo/moved"
csvplaylist open "$demo/moved/relative.csv"
