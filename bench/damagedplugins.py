#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Damaged copies of the four plugins, each run by csvplaylist's "info".

For every build folder given (one that holds the four plugins and
host/cli/csvplaylist), and for each plugin of it, makes COPIES copies with one
to four random bytes changed anywhere in the file, and runs
"csvplaylist --plugin FOLDER info" on a folder that holds the damaged copy
beside the other three plugins, with a home and a cache of its own. Prints per
build and plugin: copies, refused (named as refused, the others served),
loaded (served like the others), crashed (the host died of a signal, a
sanitizer reported an error, it hung, or the other plugins did not serve).
Each crashed copy's changes and the end of what the host wrote go to
standard error.

usage: damagedplugins.py [--copies N] [--seed S] [--jobs J] [--plugin P]... BUILD...
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

PLUGINS = ["csv", "m3u", "pls", "xspf"]
LONGEST_RUN_SECONDS = 120
SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"runtime error:", b"ERROR: LeakSanitizer",
                   b"WARNING: ThreadSanitizer")


def library_name(plugin):
    return "lib%splaylistformat.so" % plugin


def damage(data, rng):
    """The damaged bytes and their changes as text."""
    damaged = bytearray(data)
    changes = []
    for _ in range(rng.randint(1, 4)):
        offset = rng.randrange(len(damaged))
        damaged[offset] ^= rng.randint(1, 255)
        changes.append("0x%x=0x%02x" % (offset, damaged[offset]))
    return bytes(damaged), " ".join(changes)


def run_copy(host, originals, plugin, data, work):
    """The outcome of one damaged copy (refused, loaded or crashed), and
    what the host wrote to standard error."""
    folder = tempfile.mkdtemp(dir=work)
    try:
        plugins = os.path.join(folder, "plugins")
        home = os.path.join(folder, "home")
        os.mkdir(plugins, 0o755)
        os.mkdir(home, 0o700)
        for other, original in originals.items():
            path = os.path.join(plugins, library_name(other))
            with open(path, "wb") as file:
                file.write(data if other == plugin else original)
            os.chmod(path, 0o644)
        environment = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"))
        environment.pop("CSVPLAYLIST_PLUGINS", None)
        try:
            run = subprocess.run([host, "--plugin", plugins, "info"], env=environment, cwd=folder,
                                 stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=LONGEST_RUN_SECONDS, check=False)
        except subprocess.TimeoutExpired:
            return "crashed", b"(hung)"
        if run.returncode < 0 or any(mark in run.stderr for mark in SANITIZER_MARKS):
            return "crashed", run.stderr
        damaged = os.path.join(plugins, library_name(plugin)).encode()
        served = [line for line in run.stdout.splitlines() if line.startswith(b"plugin: ")]
        others = [os.path.join(plugins, library_name(other)).encode() for other in PLUGINS if other != plugin]
        if not all(b"plugin: " + other in served for other in others):
            return "crashed", run.stderr
        if b"plugin: " + damaged in served:
            return "loaded", run.stderr
        refused = [line for line in run.stdout.splitlines() if line.startswith(b"refused: ")]
        return ("refused" if any(damaged in line for line in refused) else "crashed"), run.stderr
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def campaign(build, copies, seed, jobs, damaged_plugins):
    host = os.path.join(build, "host", "cli", "csvplaylist")
    originals = {}
    for plugin in PLUGINS:
        with open(os.path.join(build, library_name(plugin)), "rb") as file:
            originals[plugin] = file.read()
    work = tempfile.mkdtemp(prefix="damagedplugins-")
    try:
        for plugin in damaged_plugins:
            rng = random.Random("%s-%d" % (plugin, seed))
            counts = {"refused": 0, "loaded": 0, "crashed": 0}
            damaged = [damage(originals[plugin], rng) for _ in range(copies)]
            with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
                runs = [pool.submit(run_copy, host, originals, plugin, data, work) for data, _ in damaged]
                for (_, changes), finished in zip(damaged, runs):
                    outcome, errors = finished.result()
                    counts[outcome] += 1
                    if outcome == "crashed":
                        print("crashed: %s %s %s: %s" % (build, plugin, changes,
                                                         errors[-300:].decode(errors="replace")),
                              file=sys.stderr, flush=True)
            print("%-40s %-5s %7d %8d %7d %8d" % (build, plugin, copies, counts["refused"], counts["loaded"],
                                                   counts["crashed"]), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--copies", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--plugin", action="append", choices=PLUGINS, help="damage only these")
    parser.add_argument("builds", nargs="+")
    arguments = parser.parse_args()
    print("%-40s %-5s %7s %8s %7s %8s" % ("build", "plug", "copies", "refused", "loaded", "crashed"))
    for build in arguments.builds:
        campaign(build, arguments.copies, arguments.seed, arguments.jobs, arguments.plugin or PLUGINS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
