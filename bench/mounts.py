"""What the share benchmarks need to know about mounts."""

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
