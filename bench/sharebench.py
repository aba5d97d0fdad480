#!/usr/bin/env python3
"""Times csvplaylist open and save on the simulated slow share (slowshare)
against stat() floors and threaded Python scripts doing the same work, and
prints the results as Markdown tables.

Every run gets a freshly mounted share, so the kernel's caches are cold; the
folder behind the share stays in the page cache, like a file server's own
disk. Times are whole-process wall times, medians of the repetitions.
"""
import argparse
import datetime
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
FILES_PER_FOLDER = 100
TITLE_FORMAT = "%p - %t"
THREADS = 32  # as many as the Python scripts use
MOST_AT_ONCE = "most-at-once"  # the share's count of requests waiting side by side


def mountinfo_escape(path):
    """A path as /proc/self/mountinfo writes it."""
    return "".join(f"\\{ord(c):03o}" if c in " \t\n\\" else c for c in path)


def is_mounted(mountpoint):
    wanted = mountinfo_escape(mountpoint)
    with open("/proc/self/mountinfo", encoding="utf-8", errors="replace") as mounts:
        return any(line.split(" ")[4] == wanted for line in mounts)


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
        if is_mounted(self.mountpoint):
            if subprocess.run(["fusermount3", "-u", self.mountpoint]).returncode != 0:
                subprocess.run(["fusermount3", "-u", "-z", self.mountpoint])
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.terminate()
            self.process.wait()
        self.errors.seek(0)
        for line in self.errors.read().splitlines():
            if line.startswith("slowshare requests:"):
                pairs = (field.split("=") for field in line.split(":", 1)[1].split())
                self.requests = {name: int(count) for name, count in pairs}
            else:
                print(line, file=sys.stderr)
        self.errors.close()


class Bench:
    def __init__(self, options):
        self.options = options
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
            with open(self.playlist(root), "w", encoding="utf-8") as playlist:
                playlist.writelines(f"Track {index};{root}/{name};180\n"
                                    for index, name in enumerate(self.open_entries))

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

    def playlist(self, root):
        return os.path.join(self.work, "share.csv" if root == self.mountpoint else "local.csv")

    def run(self, argv, check):
        start = time.perf_counter()
        done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env, cwd=self.work)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            raise RuntimeError(f"{argv[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
        check(done.stdout.decode())
        return elapsed

    def once(self, command, on_share):
        """The time of one run of command(root), and on the share its requests."""
        if not on_share:
            return self.run(*command(self.source)), {}
        with Share(self.slowshare, self.source, self.mountpoint, self.options.delay_ms) as share:
            elapsed = self.run(*command(self.mountpoint))
        return elapsed, share.requests

    # The commands, each with the check of its output, for a root folder.
    def open_paths(self, root):
        return [f"{root}/{name}" for name in self.open_entries]

    def expect(self, wanted, what):
        def check(got):
            if got != wanted:
                raise RuntimeError(f"{what} printed something else than expected:\n{got[:500]}")
        return check

    def open_command(self, root):
        wanted = "".join(path + "\n" for path in self.open_paths(root))
        return [self.csvplaylist, "open", self.playlist(root)], self.expect(wanted, "csvplaylist open")

    def floor_command(self, root):
        return [self.statfloor, self.playlist(root)], self.expect(f"{self.options.lines}\n", "statfloor")

    def threaded_floor_command(self, root):
        return [self.statfloor, "--threads", str(THREADS), self.playlist(root)], \
            self.expect(f"{self.options.lines}\n", "statfloor --threads")

    def exists_command(self, root):
        wanted = "".join(path + "\n" for path in self.open_paths(root))
        return [sys.executable, os.path.join(HERE, "exists.py"), self.playlist(root)], \
            self.expect(wanted, "exists.py")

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
        return [self.csvplaylist, "save", target] + [f"{root}/{name}" for name in self.save_entries], check

    def mutagen_command(self, root):
        wanted = "".join(line + "\n" for line in self.saved_lines(root))
        return [sys.executable, os.path.join(HERE, "mutagentags.py")] + \
            [f"{root}/{name}" for name in self.save_entries], self.expect(wanted, "mutagentags.py")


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build folder with the benchmarks")
    parser.add_argument("--work", required=True, help="an empty folder for the files and the mount")
    parser.add_argument("--delay-ms", type=float, default=1.0, help="the share's wait per request")
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--lines", type=int, default=2000, help="lines of the opened playlist")
    parser.add_argument("--files", type=int, default=200, help="tagged files saved")
    options = parser.parse_args()

    started = time.monotonic()
    load = os.getloadavg()[0]
    bench = Bench(options)
    bench.prepare()
    lines, files = options.lines, options.files
    rows = [
        ("open", f"`csvplaylist open`, {lines:,} lines", bench.open_command, lines),
        ("floor", "floor: one `stat()` per line, sequential", bench.floor_command, lines),
        ("threaded floor", f"floor: one `stat()` per line, {THREADS} threads", bench.threaded_floor_command,
         lines),
        ("exists", f"Python, {THREADS} threads, `os.path.exists`", bench.exists_command, lines),
        ("save", f"`csvplaylist save`, {files:,} tagged files", bench.save_command, files),
        ("mutagen", f"Python, {THREADS} threads, mutagen", bench.mutagen_command, files),
    ]
    # Round after round of every command, so that a change in the machine's
    # load falls on all of them alike.
    shared = {key: [] for key, *_ in rows}
    local = {key: [] for key, *_ in rows}
    requests = {}
    for index in range(options.repetitions):
        print(f"round {index + 1} of {options.repetitions}", file=sys.stderr)
        for key, _, command, _ in rows:
            elapsed, requests[key] = bench.once(command, on_share=True)
            shared[key].append(elapsed)
            local[key].append(bench.once(command, on_share=False)[0])
    times = {key: statistics.median(shared[key]) for key in shared}
    table = [(name, spread(shared[key]), per_entry(requests[key], entries), requests[key].get(MOST_AT_ONCE, 0),
              seconds(statistics.median(local[key]))) for key, name, _, entries in rows]

    delay = f"{options.delay_ms:g} ms"
    print(f"Slow share: {delay} per request, 64 server threads, kernel caches 1 s, mounted afresh for "
          f"every run; medians of {options.repetitions} runs, whole-process wall times. "
          f"{os.cpu_count()} cores ({len(os.sched_getaffinity(0))} usable), load {load:.1f} at the start and "
          f"{os.getloadavg()[0]:.1f} at the end, "
          f"Linux {platform.release()}, {datetime.date.today().isoformat()}.")
    print()
    print(f"| work | on the {delay} share (lowest–highest) | requests per entry | most at once | local folder |")
    print("|---|---:|---|---:|---:|")
    for name, on_share, answered, most, on_local in table:
        print(f"| {name} | {on_share} | {answered} | {most} | {on_local} |")
    print()
    print("| ratio | measured | goal |")
    print("|---|---:|---|")
    print(f"| open ÷ sequential `stat()` floor | {times['open'] / times['floor']:.2f} | – |")
    print(f"| open ÷ {THREADS}-thread `stat()` floor | {times['open'] / times['threaded floor']:.2f} | – |")
    print(f"| open ÷ threaded `os.path.exists` | {times['open'] / times['exists']:.2f} "
          f"| at most 1.0 |")
    print(f"| save ÷ threaded mutagen | {times['save'] / times['mutagen']:.2f} | at most 0.6 |")
    print(f"(share benchmarks took {time.monotonic() - started:.0f} s)", file=sys.stderr)


if __name__ == "__main__":
    main()
