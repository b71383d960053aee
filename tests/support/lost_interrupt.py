"""A Ctrl-C that Python discards, for the tests of the commands that wait
on a Dask cluster: SIGINT sent from a finalizer, where the KeyboardInterrupt
its handler raises is reported as ignored and dropped (as it is in a weak
reference's callback of a Dask client)."""

import os
import signal


class LostInterrupt:
    """Made and dropped at once (`LostInterrupt()`): its finalizer sends
    SIGINT to this process and runs on while the handler's exception is
    lost."""

    def __del__(self):
        os.kill(os.getpid(), signal.SIGINT)
        for _ in range(10000):  # the handler runs here, and its exception is lost
            pass
