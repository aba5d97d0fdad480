#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the absolute paths of a playlist's existing entries, as
csvplaylist open does, checking them with os.path.exists on 32 threads: what
a short script does on a network share."""
import os
import sys
from concurrent.futures import ThreadPoolExecutor

THREADS = 32


def entry_path(line):
    """The text between the first and the second ";", or None."""
    fields = line.split(";", 2)
    return fields[1] if len(fields) > 1 else None


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: exists.py PLAYLIST")
    with open(sys.argv[1], encoding="utf-8", newline="") as playlist:
        lines = playlist.read().split("\n")
    paths = [path for path in map(entry_path, (line.removesuffix("\r") for line in lines)) if path is not None]
    with ThreadPoolExecutor(max_workers=THREADS) as pool:
        found = list(pool.map(os.path.exists, paths))
    sys.stdout.writelines(os.path.abspath(path) + "\n" for path, exists in zip(paths, found) if exists)


if __name__ == "__main__":
    main()
