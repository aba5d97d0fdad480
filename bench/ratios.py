# SPDX-License-Identifier: MIT
"""The ratios the benchmark harnesses measure, gathered for scripts/bench.sh,
which prints them as one table with the goal beside each."""


def record(path, name, measured, goal):
    """Appends one ratio to the file at path, when there is one."""
    if path:
        with open(path, "a", encoding="utf-8") as ratios:
            ratios.write(f"{name}\t{measured:.2f}\t{goal}\n")


def print_table(path):
    """Prints every ratio in the file as a Markdown table."""
    print("| ratio | measured | goal |")
    print("|---|---:|---|")
    with open(path, encoding="utf-8") as ratios:
        for line in ratios:
            name, measured, goal = line.rstrip("\n").split("\t")
            print(f"| {name} | {measured} | {goal} |")


if __name__ == "__main__":
    import sys
    print_table(sys.argv[1])
