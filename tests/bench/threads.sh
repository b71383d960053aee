#!/bin/sh
# Usage: threads.sh BUILD DECK [N...]  All CPUs against independent pinned
# copies (tests/bench/threads.py says how it measures).
exec python3 "$(dirname "$0")/threads.py" "$@"
