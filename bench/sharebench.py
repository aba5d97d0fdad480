#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times csvplaylist open, save and list on a network share against the tools
a user would pick for the same work, and prints the results as Markdown
tables: on the simulated slow share (slowshare, open and save), or with
--share sshfs on a real one, sshfs over SSH between two network namespaces
(sshfsshare.py).

Every run gets a freshly mounted share, so the kernel's caches are cold; the
folder behind the share stays in the page cache, like a file server's own
disk. Times are whole-process wall times, medians of the repetitions.
"""
import argparse
import collections
import datetime
import os
import platform
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from urllib.request import pathname2url

import ratios as ratio_file
import sshfsshare
from mounts import MOST_AT_ONCE, is_mounted, unmount

HERE = os.path.dirname(os.path.abspath(__file__))
FILES_PER_FOLDER = 100
TITLE_FORMAT = "%p - %t"
THREADS = 32  # as many as the Python scripts use
# The formats whose playlists of the same entries are opened.
OPEN_FORMATS = ("csv", "m3u8", "pls", "xspf")

# One command of a row: what it runs, the check of its output, the file on
# its standard input if any, and the plugins it loads if not the build's.
Command = collections.namedtuple("Command", "argv check stdin plugins", defaults=(None, None))


class Share:
    """The slow share mounted for one run; requests holds what it answered."""

    def __init__(self, binary, source, mountpoint, delay_ms):
        self.argv = [binary, "--delay-ms", str(delay_ms), source, mountpoint]
        self.mountpoint = mountpoint
        self.requests = {}

    def __enter__(self):
        # A file, not a pipe: a share that has much to say must never block on it.
        self.errors = tempfile.TemporaryFile("w+")
        self.process = subprocess.Popen(self.argv, stderr=self.errors)
        deadline = time.monotonic() + 10
        while not is_mounted(self.mountpoint):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError(f"slowshare did not mount {self.mountpoint}")
            time.sleep(0.005)
        return self

    def __exit__(self, *exception):
        self.stop()

    def stop(self):
        unmount(self.mountpoint, self.process)
        self.errors.seek(0)
        for line in self.errors.read().splitlines():
            if line.startswith("slowshare requests:"):
                pairs = (field.split("=") for field in line.split(":", 1)[1].split())
                self.requests = {name: int(count) for name, count in pairs}
            else:
                print(line, file=sys.stderr)
        self.errors.close()


class Bench:
    """The files and commands of the benchmark; mount(source, mountpoint)
    makes the share of one run, a context whose requests hold its counts once
    left."""

    def __init__(self, options, mount):
        self.options = options
        self.mount = mount
        self.work = os.path.abspath(options.work)
        self.source = os.path.join(self.work, "source")
        self.mountpoint = os.path.join(self.work, "share")
        self.env = dict(os.environ, HOME=os.path.join(self.work, "home"))
        build = os.path.abspath(options.build)
        self.slowshare = os.path.join(build, "bench", "slowshare")
        self.statfloor = os.path.join(build, "bench", "statfloor")
        self.csvplaylist = os.path.join(build, "host", "cli", "csvplaylist")
        self.makesample = os.path.join(build, "tools", "makesample")

    def prepare(self):
        os.makedirs(self.mountpoint, exist_ok=True)
        settings = os.path.join(self.work, "home", ".zarn")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "zarnrc"), "w", encoding="utf-8") as rc:
            rc.write(f"[PlayList]\nload_metadata=true\ntitle_format={TITLE_FORMAT}\n")

        # Open: empty files, a hundred to a folder, named by the playlist.
        self.open_entries = []
        for index in range(self.options.lines):
            folder = f"open/album-{index // FILES_PER_FOLDER:03}"
            os.makedirs(os.path.join(self.source, folder), exist_ok=True)
            name = f"{folder}/track-{index % FILES_PER_FOLDER:03}.wav"
            open(os.path.join(self.source, name), "wb").close()
            self.open_entries.append(name)
        for root in (self.mountpoint, self.source):
            for extension in OPEN_FORMATS:
                with open(self.playlist(root, "open", extension), "w", encoding="utf-8") as playlist:
                    playlist.write(playlist_text(extension, [f"{root}/{name}" for name in self.open_entries]))
            with open(self.path_list(root), "w", encoding="utf-8") as paths:
                paths.writelines(path + "\n" for path in self.open_paths(root))

        # Save: one-second tagged WAV files.
        os.makedirs(os.path.join(self.source, "save"), exist_ok=True)
        self.save_entries = [f"save/track-{index:03}.wav" for index in range(self.options.files)]

        def make(index):
            subprocess.run([self.makesample, "--seconds", "1", "--title", f"Title {index}", "--artist",
                            f"Artist {index % 7}", "--album", f"Album {index % 11}", "--track",
                            str(index % 20 + 1), os.path.join(self.source, self.save_entries[index])],
                           check=True)

        with ThreadPoolExecutor(max_workers=6) as pool:
            list(pool.map(make, range(self.options.files)))
        # List: a playlist of the saved files; and their paths for the floor.
        for root in (self.mountpoint, self.source):
            with open(self.playlist(root, "saved"), "w", encoding="utf-8") as playlist:
                playlist.writelines(f"Track {index};{root}/{name};1\n" for index, name in enumerate(self.save_entries))
            with open(self.path_list(root, "saved"), "w", encoding="utf-8") as paths:
                paths.writelines(f"{root}/{name}\n" for name in self.save_entries)

    def playlist(self, root, kind="open", extension="csv"):
        return os.path.join(self.work, f"{kind}-{'share' if root == self.mountpoint else 'local'}.{extension}")

    def path_list(self, root, kind="open"):
        return os.path.join(self.work, f"{kind}-paths-{'share' if root == self.mountpoint else 'local'}.txt")

    def run(self, command):
        env = self.env if command.plugins is None else dict(self.env, CSVPLAYLIST_PLUGINS=command.plugins)
        with open(command.stdin or os.devnull, "rb") as stdin:
            start = time.perf_counter()
            done = subprocess.run(command.argv, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                  cwd=self.work)
            elapsed = time.perf_counter() - start
        if done.returncode != 0:
            raise RuntimeError(f"{command.argv[0]} failed ({done.returncode}): "
                               f"{done.stderr.decode(errors='replace')[:2000]}")
        command.check(done.stdout.decode())
        return elapsed

    def once(self, command, on_share):
        """The time of one run of command(root), and on the share its requests."""
        if not on_share:
            return self.run(command(self.source)), {}
        with self.mount(self.source, self.mountpoint) as share:
            elapsed = self.run(command(self.mountpoint))
        return elapsed, share.requests

    # The commands, each with the check of its output, for a root folder.
    def open_paths(self, root):
        return [f"{root}/{name}" for name in self.open_entries]

    def expect(self, wanted, what):
        def check(got):
            if got != wanted:
                raise RuntimeError(f"{what} printed something else than expected:\n{got[:500]}")
        return check

    def open_command(self, root, plugins=None, extension="csv"):
        wanted = "".join(path + "\n" for path in self.open_paths(root))
        return Command([self.csvplaylist, "open", self.playlist(root, "open", extension)],
                       self.expect(wanted, f"csvplaylist open of the {extension} playlist"), plugins=plugins)

    def open_rows(self):
        """A row that opens the playlist for each format, CSV's keyed "open"."""
        return [(open_key(extension),
                 f"`csvplaylist open`, {self.options.lines:,} lines, {extension}",
                 lambda root, extension=extension: self.open_command(root, extension=extension), self.options.lines)
                for extension in OPEN_FORMATS]

    def floor_command(self, root):
        return Command([self.statfloor, self.playlist(root)], self.expect(f"{self.options.lines}\n", "statfloor"))

    def threaded_floor_command(self, root):
        return Command([self.statfloor, "--threads", str(THREADS), self.playlist(root)],
                       self.expect(f"{self.options.lines}\n", "statfloor --threads"))

    def exists_command(self, root):
        wanted = "".join(path + "\n" for path in self.open_paths(root))
        return Command([sys.executable, os.path.join(HERE, "exists.py"), self.playlist(root)],
                       self.expect(wanted, "exists.py"))

    def xargs_command(self, root, kind="open"):
        # The stat processes' outputs interleave; xargs fails unless every
        # path was there.
        return Command(["xargs", "-d", "\n", f"-P{THREADS}", "-n50", "stat", "--"], lambda _: None,
                       stdin=self.path_list(root, kind))

    def saved_lines(self, root):
        return [f"Artist {index % 7} - Title {index};{root}/{name};1"
                for index, name in enumerate(self.save_entries)]

    def save_command(self, root):
        target = os.path.join(self.work, "saved.csv")
        if os.path.exists(target):
            os.remove(target)  # so that only this run's playlist can pass the check
        wanted = self.saved_lines(root)

        def check(_):
            with open(target, encoding="utf-8") as saved:
                if saved.read().splitlines() != wanted:
                    raise RuntimeError("csvplaylist save wrote another playlist than expected")
        return Command([self.csvplaylist, "save", target] + [f"{root}/{name}" for name in self.save_entries], check)

    def list_command(self, root, plugins=None):
        wanted = "".join(f"Artist {index % 7} - Title {index}\t1\t{root}/{name}\n"
                         for index, name in enumerate(self.save_entries))
        return Command([self.csvplaylist, "list", self.playlist(root, "saved")],
                       self.expect(wanted, "csvplaylist list"), plugins=plugins)

    def convert_command(self, root):
        """A rewrite that reads every tag: the saved playlist to an M3U8
        beside the bench's files, titled anew from the tags."""
        target = os.path.join(self.work, "converted.m3u8")
        if os.path.exists(target):
            os.remove(target)  # so that only this run's playlist can pass the check
        wanted = ["#EXTM3U"] + [line for index, name in enumerate(self.save_entries)
                                for line in (f"#EXTINF:1,Artist {index % 7} - Title {index}", f"{root}/{name}")]

        def check(_):
            with open(target, encoding="utf-8") as converted:
                if converted.read().splitlines() != wanted:
                    raise RuntimeError("csvplaylist convert wrote another playlist than expected")
        return Command([self.csvplaylist, "convert", "--retitle", self.playlist(root, "saved"), target], check)

    def mutagen_command(self, root):
        wanted = "".join(line + "\n" for line in self.saved_lines(root))
        return Command([sys.executable, os.path.join(HERE, "mutagentags.py")] +
                       [f"{root}/{name}" for name in self.save_entries], self.expect(wanted, "mutagentags.py"))


def playlist_text(extension, paths):
    """The playlist of the format naming the absolute paths, as the plugins
    write it, a title and a length of 180 s each."""
    if extension == "csv":
        return "".join(f"Track {index};{path};180\n" for index, path in enumerate(paths))
    if extension == "m3u8":
        return "#EXTM3U\n" + "".join(f"#EXTINF:180,Track {index}\n{path}\n" for index, path in enumerate(paths))
    if extension == "pls":
        keys = "".join(f"File{index}={path}\nTitle{index}=Track {index}\nLength{index}=180\n"
                       for index, path in enumerate(paths, start=1))
        return f"[playlist]\n{keys}NumberOfEntries={len(paths)}\nVersion=2\n"
    tracks = "".join(f"    <track><location>{pathname2url(path)}</location><title>Track {index}</title>"
                     "<duration>180000</duration></track>\n" for index, path in enumerate(paths))
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<playlist version="1" xmlns="http://xspf.org/ns/0/">\n'
            f"  <trackList>\n{tracks}  </trackList>\n</playlist>\n")


def seconds(value):
    return f"{value:.2f} s" if value >= 1 else f"{value * 1000:.0f} ms"


def spread(values):
    """The median, and the lowest and highest in brackets, in one unit."""
    median = statistics.median(values)
    scale, unit = (1, "s") if median >= 1 else (1000, "ms")
    digits = 2 if scale == 1 else 0
    return f"{median * scale:.{digits}f} {unit} ({min(values) * scale:.{digits}f}–{max(values) * scale:.{digits}f})"


def per_entry(requests, entries):
    kinds = {name: count for name, count in requests.items() if name != MOST_AT_ONCE}
    total = sum(kinds.values())
    if not total:
        return "–"
    parts = ", ".join(f"{name} {count / entries:.2f}" for name, count in kinds.items() if count)
    return f"{total / entries:.2f} ({parts})"


def measure(bench, rows, repetitions):
    """Every row's command on the share and on the local folder, round after
    round, so that a change in the machine's load falls on all of them alike:
    the median times on the share by key, and the rows of the table."""
    shared = {key: [] for key, *_ in rows}
    local = {key: [] for key, *_ in rows}
    requests = {}
    for index in range(repetitions):
        print(f"round {index + 1} of {repetitions}", file=sys.stderr)
        for key, _, command, _ in rows:
            elapsed, requests[key] = bench.once(command, on_share=True)
            shared[key].append(elapsed)
            local[key].append(bench.once(command, on_share=False)[0])
    times = {key: statistics.median(shared[key]) for key in shared}
    table = [(name, spread(shared[key]), per_entry(requests[key], entries), requests[key].get(MOST_AT_ONCE, 0),
              seconds(statistics.median(local[key]))) for key, name, _, entries in rows]
    return times, requests, table


def print_results(share, machine, table, ratios, ratio_path=None):
    print(f"{share}; {machine}")
    print()
    print("| work | on the share (lowest–highest) | requests per entry | most at once | local folder |")
    print("|---|---:|---|---:|---:|")
    for name, on_share, answered, most, on_local in table:
        print(f"| {name} | {on_share} | {answered} | {most} | {on_local} |")
    print()
    print("| ratio | measured | goal |")
    print("|---|---:|---|")
    for name, measured, goal in ratios:
        print(f"| {name} | {measured:.2f} | {goal} |")
        ratio_file.record(ratio_path, f"{share.split(':')[0]}: {name}", measured, goal)


def open_key(extension):
    return "open" if extension == "csv" else f"open {extension}"


def format_label(extension):
    return "" if extension == "csv" else f" {extension}"


def requests_per_entry(requests, entries):
    return sum(count for name, count in requests.items() if name != MOST_AT_ONCE) / entries


def on_slow_share(options, describe_machine):
    bench = Bench(options, lambda source, mountpoint: Share(bench.slowshare, source, mountpoint, options.delay_ms))
    bench.prepare()
    lines, files = options.lines, options.files
    rows = bench.open_rows() + [
        ("floor", "floor: one `stat()` per line, sequential", bench.floor_command, lines),
        ("threaded floor", f"floor: one `stat()` per line, {THREADS} threads", bench.threaded_floor_command,
         lines),
        ("exists", f"Python, {THREADS} threads, `os.path.exists`", bench.exists_command, lines),
        ("save", f"`csvplaylist save`, {files:,} tagged files", bench.save_command, files),
        ("mutagen", f"Python, {THREADS} threads, mutagen", bench.mutagen_command, files),
    ]
    times, _, table = measure(bench, rows, options.repetitions)
    share = f"Slow share: {options.delay_ms:g} ms per request, 64 server threads, kernel caches 1 s, mounted afresh " \
            "for every run"
    print_results(share, describe_machine(), table, [
        ("open ÷ sequential `stat()` floor", times["open"] / times["floor"], "–"),
        (f"open ÷ {THREADS}-thread `stat()` floor", times["open"] / times["threaded floor"], "–"),
    ] + [(f"open{format_label(extension)} ÷ threaded `os.path.exists`", times[open_key(extension)] / times["exists"],
          "at most 1.0") for extension in OPEN_FORMATS] + [
        ("save ÷ threaded mutagen", times["save"] / times["mutagen"], "at most 0.6"),
    ], options.ratios)


def on_sshfs_share(options, describe_machine):
    why = sshfsshare.why_unusable()
    if why:
        print(f"sharebench.py: {why}, so the sshfs benchmarks do not run", file=sys.stderr)
        return
    with sshfsshare.Network(options.work, options.round_trip_ms) as network:
        bench = Bench(options, network.mount)
        bench.prepare()
        probe = os.path.join(bench.work, "probe")
        os.makedirs(probe, exist_ok=True)
        lookup = sshfsshare.round_trip(network, probe, bench.mountpoint)
        lines, files = options.lines, options.files
        rows = bench.open_rows()
        if options.baseline_plugins:
            rows.append(("open baseline", f"`csvplaylist open`, {lines:,} lines, baseline plugin",
                         lambda root: bench.open_command(root, options.baseline_plugins), lines))
        rows += [
            ("xargs", f"`xargs -P{THREADS} -n50 stat`, {lines:,} paths", bench.xargs_command, lines),
            ("save", f"`csvplaylist save`, {files:,} tagged files", bench.save_command, files),
            ("list", f"`csvplaylist list`, {files:,} tagged files", bench.list_command, files),
            ("convert", f"`csvplaylist convert --retitle` of them to M3U8", bench.convert_command, files),
            # The share's floor for the files of one folder, whose names
            # it looks up one after another whoever asks.
            ("xargs files", f"`xargs -P{THREADS} -n50 stat`, the {files:,} tagged files",
             lambda root: bench.xargs_command(root, "saved"), files),
        ]
        if options.baseline_plugins:
            rows.append(("list baseline", f"`csvplaylist list`, {files:,} tagged files, baseline plugin",
                         lambda root: bench.list_command(root, options.baseline_plugins), files))
        rows.append(("mutagen", f"Python, {THREADS} threads, mutagen, {files:,} files", bench.mutagen_command, files))
        times, requests, table = measure(bench, rows, options.repetitions)
        share = f"sshfs share: {network.describe()}, {lookup * 1000:.2f} ms a lookup one after another, " \
                f"sshfs's caches off, kernel caches {sshfsshare.CACHE_SECONDS} s, libfuse's default workers, " \
                "mounted afresh for every run"
    ratios = [(f"open{format_label(extension)} ÷ `xargs stat`", times[open_key(extension)] / times["xargs"],
               "at most 1.0") for extension in OPEN_FORMATS]
    if options.baseline_plugins:
        ratios.append(("open, baseline plugin ÷ `xargs stat`", times["open baseline"] / times["xargs"], "–"))
    ratios += [(f"open{format_label(extension)}, requests per line",
                requests_per_entry(requests[open_key(extension)], lines), "at most 1.1") for extension in OPEN_FORMATS]
    ratios += [
        ("`xargs stat`, requests per line", requests_per_entry(requests["xargs"], lines), "–"),
        ("save ÷ threaded mutagen", times["save"] / times["mutagen"], "at most 0.9"),
        ("list ÷ threaded mutagen", times["list"] / times["mutagen"], "at most 0.9"),
        ("convert ÷ threaded mutagen", times["convert"] / times["mutagen"], "at most 0.9"),
        ("threaded mutagen ÷ `xargs stat` of its files", times["mutagen"] / times["xargs files"], "–"),
        ("save ÷ `xargs stat` of its files", times["save"] / times["xargs files"], "–"),
        ("list ÷ `xargs stat` of its files", times["list"] / times["xargs files"], "–"),
        ("convert ÷ `xargs stat` of its files", times["convert"] / times["xargs files"], "–"),
    ]
    if options.baseline_plugins:
        ratios.append(("list, baseline plugin ÷ threaded mutagen", times["list baseline"] / times["mutagen"], "–"))
    mutagen_requests = requests_per_entry(requests["mutagen"], files)
    ratios += [
        ("save, requests per file ÷ mutagen's", requests_per_entry(requests["save"], files) / mutagen_requests,
         "at most 1.0"),
        ("list, requests per file ÷ mutagen's", requests_per_entry(requests["list"], files) / mutagen_requests,
         "at most 1.0"),
    ]
    print_results(share, describe_machine(), table, ratios, options.ratios)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build folder with the benchmarks")
    parser.add_argument("--work", required=True, help="an empty folder for the files and the mount")
    parser.add_argument("--share", choices=("slow", "sshfs"), default="slow",
                        help="the simulated slow share, or sshfs between two network namespaces")
    parser.add_argument("--delay-ms", type=float, default=1.0, help="the slow share's wait per request")
    parser.add_argument("--round-trip-ms", type=float, default=1.0, help="the sshfs share's round trip")
    parser.add_argument("--baseline-plugins", help="sshfs: also open and list with the plugins in this folder")
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--lines", type=int, default=2000, help="lines of the opened playlist")
    parser.add_argument("--files", type=int, default=200, help="tagged files saved")
    parser.add_argument("--ratios", help="a file to append the measured ratios to, for scripts/bench.sh")
    options = parser.parse_args()
    # Stopped, the harness still takes its share down on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    started = time.monotonic()
    load = os.getloadavg()[0]

    def describe_machine():
        return f"medians of {options.repetitions} runs, whole-process wall times. {os.cpu_count()} cores " \
               f"({len(os.sched_getaffinity(0))} usable), load {load:.1f} at the start and " \
               f"{os.getloadavg()[0]:.1f} at the end, Linux {platform.release()}, " \
               f"{datetime.date.today().isoformat()}."

    (on_sshfs_share if options.share == "sshfs" else on_slow_share)(options, describe_machine)
    print(f"(share benchmarks took {time.monotonic() - started:.0f} s)", file=sys.stderr)


if __name__ == "__main__":
    main()
