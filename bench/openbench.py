#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times `csvplaylist open` of one playlist in each format against statfloor,
one stat() a line on one thread, on a hot cache, and reports the peak
resident memory of each open per entry.

The playlists name the same files of one folder in turn, laid out as each
format's writer lays them out; the floor reads the CSV one. Each round runs
the floor and then every format; the medians of the rounds are reported.

    python3 bench/openbench.py --build DIR [--entries N] [--rounds R] [--work DIR]
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time

import ratios

FOLDER_FILES = 3000


def entry_lines(extension, rows, entries):
    """The playlist's text, a piece at a time: the script stays small, as its
    children's peak counts what it holds when they start."""
    if extension == "csv":
        for number, (title, path, length) in enumerate(rows()):
            yield f"{chr(10) if number else ''}{title};{path};{length}"
    elif extension == "m3u8":
        yield "#EXTM3U"
        for title, path, length in rows():
            yield f"\n#EXTINF:{length},{title}\n{path}"
    elif extension == "pls":
        yield "[playlist]"
        for number, (title, path, length) in enumerate(rows(), 1):
            yield f"\nFile{number}={path}\nTitle{number}={title}\nLength{number}={length}"
        yield f"\nNumberOfEntries={entries}\nVersion=2"
    else:
        yield '<?xml version="1.0"?>\n<playlist xmlns="http://xspf.org/ns/0/" version="1">\n    <trackList>\n'
        for title, path, length in rows():
            yield (f"        <track>\n            <location>file://{path}</location>\n"
                   f"            <title>{title}</title>\n            <duration>{length * 1000}</duration>\n"
                   "        </track>\n")
        yield "    </trackList>\n</playlist>\n"


def write_playlists(work, entries):
    folder = os.path.join(work, "music")
    os.makedirs(folder, exist_ok=True)
    for index in range(FOLDER_FILES):
        open(os.path.join(folder, f"track-{index}.ogg"), "w").close()

    def rows():
        for i in range(entries):
            yield f"Artist {i % 10} - Song number {i}", f"{folder}/track-{i % FOLDER_FILES}.ogg", 120 + i % 300

    playlists = {}
    for extension in ("csv", "m3u8", "pls", "xspf"):
        playlists[extension] = os.path.join(work, f"list.{extension}")
        with open(playlists[extension], "w", encoding="utf-8") as playlist:
            playlist.writelines(entry_lines(extension, rows, entries))
    return playlists


def run(command):
    """The wall time in seconds and the peak resident set in bytes."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as devnull:
        process = subprocess.Popen(command, stdout=devnull)
        _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"openbench: {' '.join(command)} failed")
    return elapsed, usage.ru_maxrss * 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--entries", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work", help="where the playlists go (a new temporary folder by default)")
    parser.add_argument("--ratios", help="a file to append the measured ratios to, for scripts/bench.sh")
    arguments = parser.parse_args()
    work = arguments.work or tempfile.mkdtemp(prefix="openbench-")
    playlists = write_playlists(work, arguments.entries)
    statfloor = os.path.join(arguments.build, "bench", "statfloor")
    host = os.path.join(arguments.build, "host", "cli", "csvplaylist")
    # Once untimed, so that every file is in the cache.
    run([statfloor, playlists["csv"]])
    floors = []
    opens = {extension: [] for extension in playlists}
    for _ in range(arguments.rounds):
        floors.append(run([statfloor, playlists["csv"]])[0])
        for extension, playlist in playlists.items():
            opens[extension].append(run([host, "open", playlist]))
    floor = statistics.median(floors)
    print(f"entries: {arguments.entries}, rounds: {arguments.rounds}, floor: {floor:.3f} s")
    print("format  time      ratio  peak per entry")
    for extension, results in opens.items():
        elapsed = statistics.median(result[0] for result in results)
        peak = statistics.median(result[1] for result in results)
        print(f"{extension:6}  {elapsed:.3f} s  {elapsed / floor:5.2f}  {peak / arguments.entries:.0f} B")
        goal = "at most 1.5" if extension == "xspf" else "at most 1.2"
        ratios.record(arguments.ratios, f"hot cache: open {extension} ÷ one-thread `stat()` floor",
                      elapsed / floor, goal)
        ratios.record(arguments.ratios, f"hot cache: open {extension}, peak bytes per entry ÷ 400",
                      peak / arguments.entries / 400, "at most 1.0")


if __name__ == "__main__":
    main()
