"""Ctrl-C for the commands that wait on a Dask cluster (zeb2-grid,
zeb2-sweep): a KeyboardInterrupt that lands in a finalizer or a weak
reference's callback (a Dask client's own) is discarded by Python, so each
Ctrl-C is noted as well as raised, and the command looks at the note before
it goes on to write its outputs."""

from __future__ import annotations

import contextlib
import signal


@contextlib.contextmanager
def noted_sigint():
    """SIGINT raises KeyboardInterrupt as it does by default, and is noted
    in the list this yields; the handler before is put back at the end.
    Outside the main thread no signal reaches the command and the list
    stays empty."""
    seen: list = []

    def on_sigint(signum, frame):
        seen.append(signum)
        raise KeyboardInterrupt
    try:
        previous = signal.signal(signal.SIGINT, on_sigint)
    except ValueError:  # not the main thread
        previous = None
    try:
        yield seen
    finally:
        if previous is not None:
            signal.signal(signal.SIGINT, previous)
