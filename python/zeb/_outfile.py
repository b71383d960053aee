"""Output files, written the one way every command of the package writes
them (the way zeb2-export writes its own).

A regular file, or a name where nothing is yet, is written to a temporary
beside it and renamed into place when complete: under its name there is the
old file or the complete new one, never half of it.  A new file gets the
mode the umask gives (0666 less the umask); a file replaced keeps its mode.
A device, a pipe or a terminal is written as it is: there is nothing to
replace, and renaming over it would put a regular file where it was.  A
symbolic link is followed, so that the file it leads to is the one written
and the link stays a link.

Temporaries are named ".NAME.XXXXXXXX.tmp"; one left by a killed process is
never mistaken for an output.
"""

from __future__ import annotations

import errno
import os
import stat
import tempfile
from typing import Callable, Union

# The bytes of the file, or a function that writes the file by the name it
# is given (a library that opens its files itself).
Content = Union[bytes, bytearray, memoryview, Callable[[str], None]]

_CHUNK = 1 << 20


def final_path(path) -> str:
    """The file a name leads to: its symbolic links followed (at most 40),
    the folders on the way left as they are spelt."""
    p = os.fspath(path)
    for _ in range(40):
        try:
            if not stat.S_ISLNK(os.lstat(p).st_mode):
                break
            target = os.readlink(p)
        except OSError:
            break
        p = target if os.path.isabs(target) else os.path.join(os.path.dirname(p), target)
    return p


def new_file_mode() -> int:
    """0666 less the process's umask, read without changing it (the umask
    is shared by every thread of the process)."""
    try:
        with open("/proc/self/status", encoding="ascii", errors="replace") as f:
            for line in f:
                if line.startswith("Umask:"):
                    return 0o666 & ~int(line.split()[1], 8)
    except (OSError, ValueError, IndexError):
        pass
    mask = os.umask(0o022)
    os.umask(mask)
    return 0o666 & ~mask


def write(path, content: Content) -> None:
    """Writes `content` to `path` by the rule above.  Raises OSError whose
    filename is `path` as given; nothing is left behind on any failure."""
    name = os.fspath(path)
    try:
        # What the name leads to, asked of the system: a link of /proc (as
        # /dev/stdout is) leads to a pipe or a terminal no readlink names.
        try:
            st = os.stat(name)
        except FileNotFoundError:
            st = None
        if st is not None and not stat.S_ISREG(st.st_mode):
            _write_in_place(name, content)
            return
        final = final_path(name)
        if st is not None and not os.access(final, os.W_OK):
            raise OSError(errno.EACCES, os.strerror(errno.EACCES))
        mode = stat.S_IMODE(st.st_mode) if st is not None else new_file_mode()
        _write_beside(final, content, mode)
    except OSError as e:
        if e.filename == name:
            raise
        raise OSError(e.errno, e.strerror or str(e), name) from None


def _write_beside(final: str, content: Content, mode: int) -> None:
    folder = os.path.dirname(final) or "."
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(final) + ".", suffix=".tmp",
                               dir=folder)
    try:
        if callable(content):
            os.close(fd)
            fd = -1
            content(tmp)
            fd = os.open(tmp, os.O_RDONLY)
        else:
            _write_all(fd, content)
        os.fchmod(fd, mode)
        os.fsync(fd)
        os.close(fd)
        fd = -1
        os.replace(tmp, final)
    except BaseException:
        if fd >= 0:
            os.close(fd)
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def _write_in_place(final: str, content: Content) -> None:
    # No O_CREAT, no O_TRUNC: the device or pipe is there and stays.  A
    # folder fails here with "Is a directory".
    fd = os.open(final, os.O_WRONLY)
    try:
        if not callable(content):
            _write_all(fd, content)
            return
        # The library writes a file of its own, which is then copied.
        with tempfile.TemporaryDirectory(prefix="zeb-") as scratch:
            made = os.path.join(scratch, os.path.basename(final) or "output")
            content(made)
            with open(made, "rb") as f:
                while True:
                    block = f.read(_CHUNK)
                    if not block:
                        break
                    _write_all(fd, block)
    finally:
        os.close(fd)


def _write_all(fd: int, data) -> None:
    view = memoryview(data).cast("B")
    while view:
        n = os.write(fd, view[:_CHUNK])
        view = view[n:]
