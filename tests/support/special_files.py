"""Outputs that are not regular files, for the tests of the Python commands,
each with a way to see what was written to it: a FIFO; a terminal (a
pseudo-terminal of the test's own, named through a link, its bytes read on
the master); a private character device, a node made with mknod of the
device that takes every write (what it took cannot be read back, but a node
of the device that is always full shows the writes reach it)."""

import contextlib
import os
import select
import stat
import threading
import time
import tty

import pytest

KINDS = ("fifo", "terminal", "device")


def need_device_nodes():
    if os.geteuid() != 0:
        pytest.skip("a private character device is made with mknod, which needs root")


class Collector:
    """Reads whatever arrives on `fd` in a thread of its own until stopped."""

    def __init__(self, fd: int, keep=()):
        self.fd, self.keep, self.data = fd, list(keep), bytearray()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        quiet_since = None
        while True:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    block = os.read(self.fd, 1 << 16)
                except OSError:
                    block = b""
                if block:
                    self.data += block
                    quiet_since = None
                    continue
            if self._stop.is_set():
                # Stopped: whatever is still on its way is read first.
                quiet_since = quiet_since or time.monotonic()
                if time.monotonic() - quiet_since > 0.2:
                    return

    def bytes(self) -> bytes:
        """Everything written so far, once the writers are done."""
        self._stop.set()
        self._thread.join(10)
        for fd in [self.fd] + self.keep:
            with contextlib.suppress(OSError):
                os.close(fd)
        return bytes(self.data)


class _Nothing:
    def bytes(self):
        return None  # a device that keeps nothing


def _mknod(path, rdev):
    need_device_nodes()
    try:
        os.mknod(os.fspath(path), 0o600 | stat.S_IFCHR, rdev)
    except PermissionError:
        pytest.skip("mknod is refused here (no CAP_MKNOD)")


def make(path, kind: str):
    """A FIFO, a link to a terminal or a private character device at
    `path`, and its reader: .bytes() is everything written to it (None for
    the device)."""
    path = os.fspath(path)
    if kind == "fifo":
        os.mkfifo(path, 0o600)
        # Read and write: a writer's open does not wait, and the reader sees
        # no end of file between writers.
        return Collector(os.open(path, os.O_RDWR | os.O_NONBLOCK))
    if kind == "terminal":
        master, slave = os.openpty()
        tty.setraw(slave)  # the bytes as written, no newline translation
        os.symlink(os.ttyname(slave), path)
        # The slave is kept open, so that the master reads on after the
        # command's last close.
        return Collector(master, keep=[slave])
    _mknod(path, os.makedev(1, 3))
    return _Nothing()


def make_full(path):
    """A private node of the device that is always full (writes fail with
    ENOSPC)."""
    _mknod(path, os.makedev(1, 7))


def is_kind(path, kind: str) -> bool:
    """Whether `path` is still what make made it."""
    path = os.fspath(path)
    if kind == "terminal":
        return os.path.islink(path) and stat.S_ISCHR(os.stat(path).st_mode)
    mode = os.lstat(path).st_mode
    return stat.S_ISFIFO(mode) if kind == "fifo" else stat.S_ISCHR(mode)
