# SPDX-License-Identifier: MIT
"""A real network share for the benchmarks: sshfs over SSH between two
network namespaces joined by a veth pair.

sshd serves in the server's namespace; ssh, which sshfs starts, runs in the
client's, and sshfs itself in the caller's, so that its mount is the
caller's to use. The round trip comes from netem on the veth pair where the
kernel has it, else from delayrelay.py between ssh and sshd. sshfs's own
caches are off and the kernel keeps names, missing names and attributes for
one second; sshfs answers with libfuse's default of at most 10 worker
threads, so at most 10 requests are in flight. sshfs's debug output, one
line per request sent and one per reply, gives the requests by kind and the
most in flight at once.
"""
import getpass
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from mounts import MOST_AT_ONCE, is_mounted, unmount

HERE = os.path.dirname(os.path.abspath(__file__))
CACHE_SECONDS = 1
SSH_PORT = 22
RELAY_PORT = 2222
CLIENT_ADDRESS = "10.251.0.1"
SERVER_ADDRESS = "10.251.0.2"
SSHD = "/usr/sbin/sshd"
# sshfs's debug lines: "[00012] LSTAT" when a request is sent, and
# "  [00012]          ATTRS       41bytes (1ms)" when its reply arrives.
SENT = re.compile(r"^\[(\d+)\] ([A-Z_]+)$")
ANSWERED = re.compile(r"^  \[(\d+)\] ")


def why_unusable():
    """Why the share cannot be set up here, or None when it can."""
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "/dev/fuse is not usable"
    for tool in ("sshfs", "ssh", "ssh-keygen", "ip", "nsenter", "fusermount3"):
        if not shutil.which(tool):
            return f"{tool} is missing"
    if not os.access(SSHD, os.X_OK):
        return f"{SSHD} is missing"
    probe = f"csvplaylist-probe-{os.getpid()}"
    if subprocess.run(["ip", "netns", "add", probe], stderr=subprocess.DEVNULL).returncode != 0:
        return "network namespaces cannot be made here"
    subprocess.run(["ip", "netns", "delete", probe])
    return None


def ip(*arguments, namespace=None):
    prefix = ["ip", "-n", namespace] if namespace else ["ip"]
    subprocess.run(prefix + list(arguments), check=True)


def wait_for(condition, what, process, seconds=10):
    deadline = time.monotonic() + seconds
    while not condition():
        if process.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError(f"{what} did not start")
        time.sleep(0.005)


class Network:
    """The two namespaces, sshd and the round trip, for as long as the
    context lasts; mount() mounts the server's folders for one run."""

    def __init__(self, work, round_trip_ms):
        self.work = work
        self.round_trip_ms = round_trip_ms
        tag = os.getpid()
        self.client = f"csvplaylist-client-{tag}"
        self.server = f"csvplaylist-server-{tag}"
        self.processes = []
        self.namespaces = []
        self.netem = False

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exception):
        self.stop()

    def start(self):
        # Keys, configuration and logs, fresh for every network.
        self.work = tempfile.mkdtemp(prefix="ssh-", dir=self.work)
        for name in (self.client, self.server):
            ip("netns", "add", name)
            self.namespaces.append(name)
        links = {self.client: f"cpc{os.getpid()}", self.server: f"cps{os.getpid()}"}
        ip("link", "add", links[self.client], "netns", self.client, "type", "veth", "peer", "name",
           links[self.server], "netns", self.server)
        for name, address in ((self.client, CLIENT_ADDRESS), (self.server, SERVER_ADDRESS)):
            ip("addr", "add", f"{address}/30", "dev", links[name], namespace=name)
            ip("link", "set", "lo", "up", namespace=name)
            ip("link", "set", links[name], "up", namespace=name)
        # Half the round trip on each side's way out; without netem on both
        # sides, the relay makes all of it.
        one_way = f"{self.round_trip_ms * 500:g}us"
        delayed = [subprocess.run(["ip", "netns", "exec", name, "tc", "qdisc", "add", "dev", link, "root", "netem",
                                   "delay", one_way], stderr=subprocess.DEVNULL).returncode == 0
                   for name, link in links.items()]
        self.netem = all(delayed)
        if not self.netem:
            for (name, link), added in zip(links.items(), delayed):
                if added:
                    ip("netns", "exec", name, "tc", "qdisc", "del", "dev", link, "root")
        self.start_sshd(SERVER_ADDRESS if self.netem else "127.0.0.1")
        self.port = SSH_PORT
        if not self.netem:
            self.port = RELAY_PORT
            self.start_in_server([sys.executable, os.path.join(HERE, "delayrelay.py"), "--listen",
                                  f"{SERVER_ADDRESS}:{RELAY_PORT}", "--to", f"127.0.0.1:{SSH_PORT}",
                                  "--round-trip-ms", str(self.round_trip_ms)], "delayrelay: listening")

    def start_sshd(self, address):
        self.key = os.path.join(self.work, "client-key")
        host_key = os.path.join(self.work, "host-key")
        for key in (self.key, host_key):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], stdin=subprocess.DEVNULL,
                           check=True)
        authorized = os.path.join(self.work, "authorized-keys")
        shutil.copyfile(self.key + ".pub", authorized)
        config = os.path.join(self.work, "sshd-config")
        with open(config, "w", encoding="utf-8") as text:
            text.write(f"ListenAddress {address}:{SSH_PORT}\nHostKey {host_key}\n"
                       f"AuthorizedKeysFile {authorized}\nPidFile none\n"
                       "PermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                       "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                       "Subsystem sftp internal-sftp\n")
        # sshd's privilege separation needs its empty folder.
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        self.start_in_server([SSHD, "-D", "-e", "-f", config], "Server listening")

    def start_in_server(self, argv, ready):
        """Starts argv in the server's namespace and waits until it writes
        ready on its standard error."""
        log = tempfile.NamedTemporaryFile("w+", dir=self.work, delete=False)
        process = subprocess.Popen(["ip", "netns", "exec", self.server] + argv, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=log)
        self.processes.append(process)

        def said_ready():
            with open(log.name, encoding="utf-8", errors="replace") as text:
                return ready in text.read()

        wait_for(said_ready, argv[0], process)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []
        for name in reversed(self.namespaces):
            subprocess.run(["ip", "netns", "delete", name])
        self.namespaces = []

    def mount(self, source, mountpoint):
        return Mount(self, source, mountpoint)

    def describe(self):
        how = "netem on the veth pair" if self.netem else "a delaying TCP relay (delayrelay.py)"
        return f"{self.round_trip_ms:g} ms round trip by {how}"


class Mount:
    """sshfs mounting the server's source folder at mountpoint for one run;
    requests then holds the requests sent while it was mounted, by kind,
    and the most that were in flight at once."""

    def __init__(self, network, source, mountpoint):
        self.mountpoint = mountpoint
        # nsenter joins the client's network alone: ip netns exec would give
        # ssh a mount namespace of its own, holding a copy of this mount that
        # keeps sshfs serving after the unmount.
        options = [f"ssh_command=nsenter --net=/run/netns/{network.client} ssh", f"IdentityFile={network.key}",
                   "StrictHostKeyChecking=no", "UserKnownHostsFile=/dev/null", "LogLevel=ERROR",
                   f"port={network.port}", "dir_cache=no", f"entry_timeout={CACHE_SECONDS}",
                   f"attr_timeout={CACHE_SECONDS}", f"negative_timeout={CACHE_SECONDS}", "sshfs_debug"]
        self.argv = ["sshfs", "-f", "-F", "/dev/null", "-o", ",".join(options),
                     f"{getpass.getuser()}@{SERVER_ADDRESS}:{source}", mountpoint]
        self.requests = {}

    def __enter__(self):
        # A file, not a pipe: sshfs writes a line per request and must never
        # block on it.
        self.log = tempfile.TemporaryFile("w+")
        self.process = subprocess.Popen(self.argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self.log)
        try:
            wait_for(lambda: is_mounted(self.mountpoint), "sshfs", self.process)
            os.stat(self.mountpoint)  # the root's attributes, which every run needs, before the count
        except BaseException:
            self.stop()
            raise
        self.log.flush()
        self.counted_from = os.fstat(self.log.fileno()).st_size
        return self

    def __exit__(self, *exception):
        self.stop()

    def stop(self):
        unmount(self.mountpoint, self.process)
        self.log.seek(getattr(self, "counted_from", 0))
        self.requests = count_requests(self.log)
        self.log.close()


def count_requests(log):
    """The requests sent by kind, and the most in flight at once, from
    sshfs's debug lines."""
    requests = {}
    in_flight = set()
    most = 0
    for line in log:
        line = line.rstrip("\n")
        sent = SENT.match(line)
        if sent:
            requests[sent.group(2).lower()] = requests.get(sent.group(2).lower(), 0) + 1
            in_flight.add(sent.group(1))
            most = max(most, len(in_flight))
            continue
        answered = ANSWERED.match(line)
        if answered:
            in_flight.discard(answered.group(1))
    requests[MOST_AT_ONCE] = most
    return requests


def round_trip(network, probe_folder, mountpoint, lookups=200):
    """The time one lookup of a name takes on the share, one after another:
    the round trip with ssh's and sshfs's own part."""
    with network.mount(probe_folder, mountpoint):
        start = time.perf_counter()
        for index in range(lookups):
            try:
                os.stat(os.path.join(mountpoint, f"absent-{index}"))
            except FileNotFoundError:
                pass
        return (time.perf_counter() - start) / lookups
