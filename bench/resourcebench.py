#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Peak memory and wall time of csvplaylist save on files with large,
many-framed or untruthful tags, and on ordinary files, for one or more builds
run in turn; and what a save does with few descriptors left. Prints Markdown
tables.

The peak is the process's maximum resident set (wait4's ru_maxrss), which
counts what the allocator keeps after a free as well. Each figure is the
median of the rounds; the builds take turns in every round, so that a change
of the machine's load falls on all of them.

Usage: resourcebench.py --build before=DIR --build after=DIR [--rounds N]
DIR is a build folder holding host/cli/csvplaylist; the samples are made with
the last build's tools/makesample.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

# The host's title format and defaults, from a settings file of the run's own.
SETTINGS = "[PlayList]\nload_metadata=true\ntitle_format=%p - %t\n"
# The descriptor limit of the last table, and its files.
LOW_LIMIT = 12
LIMIT_FILES = 201


class Samples:
    """The benchmark's files, made once in a folder of their own."""

    def __init__(self, makesample, folder):
        self.makesample = makesample
        self.folder = folder

    def make(self, name, count, options):
        """count copies of one sample (sparse copies stay sparse); their paths."""
        first = os.path.join(self.folder, f"{name}-0.{'mp3' if '--mp3' in options else 'wav'}")
        subprocess.run([self.makesample, *options, first], check=True)
        paths = [first]
        for index in range(1, count):
            path = first.replace("-0.", f"-{index}.")
            subprocess.run(["cp", "--sparse=always", first, path], check=True)
            paths.append(path)
        return paths

    def distinct(self, name, count):
        """count tagged WAV files, each with a title of its own."""
        paths = []
        for index in range(count):
            path = os.path.join(self.folder, f"{name}-{index}.wav")
            subprocess.run([self.makesample, "--seconds=1", f"--title=Song {index}", "--artist=Band",
                            f"--track={index + 1}", path], check=True)
            paths.append(path)
        return paths


def run_save(host, paths, home, playlist, limit=None):
    """One save: (peak resident set in MiB, wall time in s, exit status)."""
    if os.path.exists(playlist):
        os.remove(playlist)
    environment = dict(os.environ, HOME=home)

    def lower_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    start = time.monotonic()
    process = subprocess.Popen([host, "--quiet", "save", playlist, *paths], env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=lower_limit if limit else None)
    # Reaped here for its own resource use; Popen is told, so that it waits no more.
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss / 1024, time.monotonic() - start, process.returncode


def untagged_entries(playlist):
    """Entries saved with length 0: the files here all last a second."""
    if not os.path.exists(playlist):
        return 0
    with open(playlist, encoding="utf-8") as text:
        return sum(1 for line in text if line.rstrip("\n").endswith(";0"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", action="append", required=True, metavar="LABEL=DIR")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work", help="scratch folder (default: a temporary one)")
    arguments = parser.parse_args()
    builds = [tuple(build.split("=", 1)) for build in arguments.build]
    hosts = {label: os.path.join(folder, "host/cli/csvplaylist") for label, folder in builds}

    with tempfile.TemporaryDirectory(dir=arguments.work) as work:
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, ".zarn"))
        with open(os.path.join(home, ".zarn/zarnrc"), "w", encoding="utf-8") as settings:
            settings.write(SETTINGS)
        samples = Samples(os.path.join(builds[-1][1], "tools/makesample"), work)
        song = ["--mp3", "--seconds=1", "--artist=Band"]
        big_title = samples.make("title", 10, song + ["--title=a", "--title-repeat=20000000"])
        tiny = samples.make("tiny", 6, song + ["--title=Song", "--tiny-frames=1400000"])
        lying = samples.make("lying", 40, song + ["--title=Song", "--declared-tag-size=268435455",
                                                  "--sparse-size=268500000"])
        covers = samples.make("cover", 200, song + ["--title=Song", "--picture-bytes=1000000"])
        large_covers = samples.make("largecover", 100, song + ["--title=Song", "--picture-bytes=5000000"])
        ordinary = samples.make("ordinary", 2000, ["--seconds=1", "--title=Song", "--artist=Band"])
        cases = [
            ("1 MP3, 20 MB title", big_title[:1]),
            ("10 MP3s, 20 MB titles", big_title),
            ("40 sparse MP3s declaring a 268 MB tag", lying),
            ("1 MP3, 16.8 MB tag of 1.4 million frames", tiny[:1]),
            ("6 MP3s, 16.8 MB tags of 1.4 million frames", tiny),
            ("200 MP3s, 1 MB cover picture", covers),
            ("100 MP3s, 5 MB cover picture", large_covers),
            ("2,000 tagged WAV files (ordinary)", ordinary),
        ]
        playlist = os.path.join(work, "out.csv")
        figures = {}
        for _ in range(arguments.rounds):
            for name, paths in cases:
                for label, host in hosts.items():
                    peak, wall, _ = run_save(host, paths, home, playlist)
                    figures.setdefault((name, label), []).append((peak, wall))

        header = "| files |" + "".join(f" peak, {label} | time, {label} |" for label, _ in builds)
        print(header)
        print("|---|" + "---:|---:|" * len(builds))
        medians = {}
        for name, _ in cases:
            row = f"| {name} |"
            for label, _ in builds:
                peak = statistics.median(p for p, _ in figures[(name, label)])
                wall = statistics.median(w for _, w in figures[(name, label)])
                medians[(name, label)] = peak
                row += f" {peak:,.0f} MiB | {wall:.2f} s |"
            print(row)
        print()
        for label, _ in builds:
            one = medians[(cases[0][0], label)]
            ten = medians[(cases[1][0], label)]
            print(f"{label}: ten 20 MB titles {ten:,.0f} MiB against a bound of 2 x {one:,.0f} + 64 = "
                  f"{2 * one + 64:,.0f} MiB: {'met' if ten <= 2 * one + 64 else 'not met'}")
        print()

        limited = samples.distinct("limited", LIMIT_FILES)
        print(f"| {LIMIT_FILES} tagged files, RLIMIT_NOFILE {LOW_LIMIT} | exit status | entries saved untagged |")
        print("|---|---:|---:|")
        for label, host in hosts.items():
            _, _, status = run_save(host, limited, home, playlist, limit=LOW_LIMIT)
            print(f"| {label} | {status} | {untagged_entries(playlist) if status == 0 else '(none saved)'} |")


if __name__ == "__main__":
    sys.exit(main())
