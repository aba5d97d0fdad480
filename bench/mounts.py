# SPDX-License-Identifier: MIT
"""What the share benchmarks need to know about mounts."""

import subprocess

# The key of a share's request counts that holds the most requests it had
# waiting side by side.
MOST_AT_ONCE = "most-at-once"


def mountinfo_escape(path):
    """A path as /proc/self/mountinfo writes it."""
    return "".join(f"\\{ord(c):03o}" if c in " \t\n\\" else c for c in path)


def is_mounted(mountpoint):
    wanted = mountinfo_escape(mountpoint)
    with open("/proc/self/mountinfo", encoding="utf-8", errors="replace") as mounts:
        return any(line.split(" ")[4] == wanted for line in mounts)


def unmount(mountpoint, process):
    """Unmounts the share that process serves at mountpoint, lazily where it
    is busy, and waits for the process to end."""
    if is_mounted(mountpoint):
        if subprocess.run(["fusermount3", "-u", mountpoint]).returncode != 0:
            subprocess.run(["fusermount3", "-u", "-z", mountpoint])
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.terminate()
        process.wait()
