#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints a "title;path;length" line for each file, titled "artist - title"
from its tags, reading them with mutagen on 32 threads: the tag work of
csvplaylist save, as a short script does it."""
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import mutagen

THREADS = 32


def first(tags, key):
    values = tags.get(key) if tags else None
    return str(values.text[0]) if values and values.text else ""


def entry(path):
    path = os.path.abspath(path)
    audio = mutagen.File(path)
    if audio is None:
        return f"{os.path.basename(path)};{path};0"
    title = f"{first(audio.tags, 'TPE1')} - {first(audio.tags, 'TIT2')}"
    return f"{title};{path};{int(audio.info.length)}"


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: mutagentags.py FILE...")
    with ThreadPoolExecutor(max_workers=THREADS) as pool:
        lines = list(pool.map(entry, sys.argv[1:]))
    sys.stdout.writelines(line + "\n" for line in lines)


if __name__ == "__main__":
    main()
