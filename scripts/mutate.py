#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Mutation testing of the guard units: how many behaviour-changing mutants
the tests kill.

Usage:
  scripts/mutate.py [--count N] [--seed S] [--workers W] [--timeout SEC]
                    [--work DIR] [--list] [--since LOG] [UNIT ...]

For each unit (a name from UNITS below; all when none is given) it finds the
mutation sites of the unit's files (a relational operator swapped or negated,
&& and || swapped, an if or while condition forced true or false, an integer
constant plus or minus one, a statement or a return guard deleted, a continue
or break removed), samples up to N of them (default 28) with the seed
(default 20270104), and tries each: W workers (default 3), each with its own
copy of the source tree and its own build directory under DIR (default
/tmp/mutation-run; kept between runs), apply the mutant,
rebuild, and run the ctest tests that cover the unit, SEC seconds at most
(default 120; a hang counts as killed). A mutant is killed when the build
passes and a test fails, survived when they all pass, and left out when it
does not compile. --list prints the sampled mutants without running them.
--since LOG takes the mutants that the run whose output LOG holds killed,
could not compile or found equivalent as they were, and runs the others
again: after tests were added, the survivors alone.

A survivor that changes no behaviour is listed, with the reason, in
scripts/mutate-equivalents.txt as "unit<TAB>mutant<TAB>reason", the mutant
as this script prints it; those are left out of the ratio too. The table per
unit: mutants sampled, not compiled, equivalent, killed, survived, and the
ratio killed / (killed + survived).
"""
import argparse
import json
import os
import pathlib
import queue
import random
import re
import shutil
import subprocess
import sys
import threading

ROOT = pathlib.Path(__file__).resolve().parent.parent
EQUIVALENTS = ROOT / "scripts" / "mutate-equivalents.txt"

LOADER_TESTS = r"^(pluginloader|pluginloading|verificationtext|commandline-usage)$"
CLI_TESTS = r"^commandline-"
FORMAT_TESTS = r"^({0}playlistformat|formatroundtrip|entrylocations|entryreading|playlistediting)$"
# unit: (files, ctest -R selection)
UNITS = {
    "elfcheck": (["host/loader/elfcheck.cpp"], LOADER_TESTS),
    "pluginprobe": (["host/loader/pluginprobe.cpp"], LOADER_TESTS),
    "probecache": (["host/loader/probecache.cpp"], LOADER_TESTS),
    "verificationtext": (["host/loader/verificationtext.cpp"], LOADER_TESTS),
    "tagstream": (["host/tagsource/tagstream.cpp"], r"^(tagsource|readbudget|commandline-reading)$"),
    "readbudget": (["host/tagsource/readbudget.cpp"], r"^(tagsource|readbudget|commandline-reading)$"),
    "playlistlock": (["host/cli/playlistlock.cpp"], CLI_TESTS),
    "replacementfile": (["host/cli/replacementfile.cpp"], r"^(commandline-.*|replacementfile)$"),
    "playersettings": (["src/mediafile/playersettings.cpp"], r"^(mediafile|csvplaylistformat|pluginloading)$"),
    "readonlyfile": (["host/support/readonlyfile.cpp"], r"^(readonlyfile|pluginloader|commandline-reading)$"),
    "m3u": (["src/m3u/m3uplaylistformat.cpp"], FORMAT_TESTS.format("m3u")),
    "pls": (["src/pls/plsplaylistformat.cpp"], FORMAT_TESTS.format("pls")),
    "xspf": (["src/xspf/xspfplaylistformat.cpp"], FORMAT_TESTS.format("xspf")),
}

RELATIONAL = {"==": ["!="], "!=": ["=="], "<": ["<=", ">="], "<=": ["<", ">"], ">": [">=", "<="], ">=": [">", "<"]}


def masked(text):
    """The text with comments, string and character literals and
    preprocessor lines blanked (same length), so that sites are code only."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i) or (text[i] == "#" and text[text.rfind("\n", 0, i) + 1 : i].strip() == ""):
            end = text.find("\n", i)
            end = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i) + 2
        elif text.startswith('R"', i):
            delimiter = text[i + 2 : text.find("(", i)]
            end = text.find(")" + delimiter + '"', i) + len(delimiter) + 2
        elif text[i] in "\"'" and not (text[i] == "'" and text[i - 1].isalnum()):
            end = i + 1
            while text[end] != text[i]:
                end += 2 if text[end] == "\\" else 1
            end += 1
        else:
            i += 1
            continue
        for j in range(i, end):
            if out[j] != "\n":
                out[j] = " "
        i = end
    return "".join(out)


def closing(code, start):
    """The index just past the parenthesis matching the one at start."""
    depth = 0
    for i in range(start, len(code)):
        depth += {"(": 1, ")": -1}.get(code[i], 0)
        if depth == 0:
            return i + 1
    raise ValueError("unbalanced parentheses")


def line_span(code, start, end):
    """The whole lines that hold code[start:end]."""
    return code.rfind("\n", 0, start) + 1, code.find("\n", end) + 1


def sites(text):
    """Every mutant of the text as (start, end, replacement), sorted."""
    code = masked(text)
    found = set()
    for m in re.finditer(r" (==|!=|<=|>=|<|>) ", code):
        for other in RELATIONAL[m.group(1)]:
            found.add((m.start(1), m.end(1), other))
    for m in re.finditer(r" (&&|\|\|) ", code):
        found.add((m.start(1), m.end(1), "||" if m.group(1) == "&&" else "&&"))
    for m in re.finditer(r"\b(if|while) \(", code):
        start = m.end() - 1
        end = closing(code, start)
        if ";" not in code[start:end]:
            found.add((start + 1, end - 1, "true"))
            found.add((start + 1, end - 1, "false"))
    for m in re.finditer(r"(?<![\w.])(\d+)(?![\w.])", code):
        value = int(m.group(1))
        found.add((m.start(), m.end(), str(value + 1)))
        if value > 0:
            found.add((m.start(), m.end(), str(value - 1)))
    # A statement of its own line: a call, an assignment, a continue or a break.
    for m in re.finditer(r"(?m)^[ \t]+(?=\S)(?!return\b|case\b|default\b)([^\n{}]*;)[ \t]*$", code):
        statement = m.group(1)
        if statement.count("(") == statement.count(")") and not re.match(r"(const |static )?[\w:<>]+[ &*]+\w+ *[=({;]", statement):
            found.add((*line_span(code, m.start(1), m.end(1)), ""))
    # A return guard: an if, without else, whose body is a return alone.
    for m in re.finditer(r"(?m)^[ \t]+if \(", code):
        end = closing(code, m.end() - 1)
        body = re.match(r"\s*(\{\s*)?return\b[^;{}]*;(?(1)\s*\})", code[end:])
        if body and not re.match(r"\s*else\b", code[end + body.end() :]):
            found.add((*line_span(code, m.start(), end + body.end()), ""))
    return sorted(found)


def describe(text, site):
    start, end, replacement = site
    line = text.count("\n", 0, start) + 1
    column = start - text.rfind("\n", 0, start)
    if replacement == "" and text[start:end].endswith("\n"):
        return f"L{line} delete `{' '.join(text[start:end].split())}`"
    return f"L{line}:{column} `{' '.join(text[start:end].split())}` -> `{replacement}`"


def sample(unit, count, seed):
    files, _ = UNITS[unit]
    mutants = []
    for name in files:
        text = (ROOT / name).read_text()
        mutants += [(name, site, describe(text, site)) for site in sites(text)]
    return random.Random(seed).sample(mutants, min(count, len(mutants)))


def run(command, timeout):
    # A crashing test prints no stack through a debugger: it would only slow the run.
    environment = dict(os.environ, QTEST_DISABLE_STACK_DUMP="1")
    try:
        return subprocess.run(command, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return None


def sync(source, copy):
    """Makes copy hold the work tree's files, writing only those that differ,
    so that the build there stays incremental."""
    listed = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "-z"], cwd=source, stdout=subprocess.PIPE, check=True)
    for name in filter(None, listed.stdout.decode().split("\0")):
        original, copied = source / name, copy / name
        if original.is_file() and (not copied.exists() or copied.read_bytes() != original.read_bytes()):
            copied.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(original, copied)
            shutil.copymode(original, copied)


class Worker:
    def __init__(self, work, index):
        self.tree = work / f"tree{index}"
        self.build = work / f"build{index}"

    def prepare(self, units):
        sync(ROOT, self.tree)
        # Warnings are no errors here: a mutant that leaves a variable unused
        # still changes what the code does.
        subprocess.run(["cmake", "-S", self.tree, "-B", self.build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                        "-DCMAKE_COMPILE_WARNING_AS_ERROR=OFF"], stdout=subprocess.DEVNULL, check=True)
        programs = {program for unit in units for program in self.test_programs(unit)}
        subprocess.run(["ninja", "-C", self.build, "-j4", *programs], stdout=subprocess.DEVNULL, check=True)

    def test_programs(self, unit):
        """The unit's test executables (tst_<test>, as tests/CMakeLists.txt
        names them): the only targets that its mutants rebuild, with what
        they depend on."""
        listed = subprocess.run(["ctest", "--test-dir", self.build, "-N", "-R", UNITS[unit][1], "--show-only=json-v1"],
                                stdout=subprocess.PIPE, check=True)
        return sorted("tst_" + test["name"] for test in json.loads(listed.stdout)["tests"])

    def verdict(self, unit, name, site, timeout):
        path = self.tree / name
        original = path.read_text()
        start, end, replacement = site
        path.write_text(original[:start] + replacement + original[end:])
        try:
            if run(["ninja", "-C", self.build, "-j4", *self.test_programs(unit)], timeout) != 0:
                return "not compiled"
            tests = ["ctest", "--test-dir", self.build, "-R", UNITS[unit][1], "-j2", "--stop-on-failure", "--timeout", str(timeout)]
            return "survived" if run(tests, timeout + 30) == 0 else "killed"
        finally:
            path.write_text(original)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("units", nargs="*", metavar="UNIT")
    parser.add_argument("--count", type=int, default=28)
    parser.add_argument("--seed", type=int, default=20270104)
    parser.add_argument("--workers", type=int, default=3)
    parser.add_argument("--timeout", type=int, default=120)
    parser.add_argument("--work", type=pathlib.Path, default=pathlib.Path("/tmp/mutation-run"))
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--since", type=pathlib.Path, metavar="LOG")
    args = parser.parse_args()
    units = args.units or list(UNITS)
    unknown = set(units) - set(UNITS)
    if unknown:
        parser.error(f"no such unit: {', '.join(sorted(unknown))}; the units: {', '.join(UNITS)}")
    jobs = [(unit, *mutant) for unit in units for mutant in sample(unit, args.count, args.seed)]
    if args.list:
        for unit, name, _, text in jobs:
            print(f"{unit}\t{name}\t{text}")
        return
    equivalent = {}
    for line in EQUIVALENTS.read_text().splitlines():
        if line and not line.startswith("#"):
            unit, mutant, reason = line.split("\t")
            equivalent[(unit, mutant)] = reason
    # A mutant that an earlier run killed, or that did not compile, stays so
    # as long as tests are only added, and so does an equivalent one: that
    # run's lines are taken as they are.
    earlier = {}
    if args.since:
        for line in args.since.read_text().splitlines():
            match = re.match(r"(killed|not compiled|survived|equivalent) +(\S+) +(.*)$", line)
            if match and match.group(1) != "survived":
                earlier[(match.group(2), match.group(3))] = match.group(1)
            elif match and (match.group(2), match.group(3)) in equivalent:
                earlier[(match.group(2), match.group(3))] = "equivalent"
    results = []
    for unit, _, _, text in jobs:
        if (unit, text) in earlier:
            results.append((unit, earlier[(unit, text)]))
            print(f"{earlier[(unit, text)]:12} {unit:16} {text}")
    pending = queue.Queue()
    for job in jobs:
        if (job[0], job[3]) not in earlier:
            pending.put(job)
    lock = threading.Lock()

    def work(worker):
        worker.prepare(units)
        while True:
            try:
                unit, name, site, text = pending.get_nowait()
            except queue.Empty:
                return
            result = worker.verdict(unit, name, site, args.timeout)
            if result == "survived" and (unit, text) in equivalent:
                result = "equivalent"
            with lock:
                results.append((unit, result))
                print(f"{result:12} {unit:16} {text}", flush=True)

    args.work.mkdir(parents=True, exist_ok=True)
    threads = [threading.Thread(target=work, args=(Worker(args.work, i),)) for i in range(args.workers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    kinds = ["not compiled", "equivalent", "killed", "survived"]
    print(f"\n{'unit':16} {'mutants':>7} {'no build':>8} {'equiv':>5} {'killed':>6} {'survived':>8} {'ratio':>6}")
    for unit in units:
        counts = [sum(1 for u, r in results if u == unit and r == kind) for kind in kinds]
        judged = counts[2] + counts[3]
        ratio = f"{100 * counts[2] / judged:.0f} %" if judged else "-"
        print(f"{unit:16} {sum(counts):7} {counts[0]:8} {counts[1]:5} {counts[2]:6} {counts[3]:8} {ratio:>6}")
    if len(results) < len(jobs):
        sys.exit("a worker stopped before the end")


if __name__ == "__main__":
    main()
