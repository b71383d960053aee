#!/bin/sh
# Usage: run.sh BUILD DECK...  For each deck: the wall time of a whole zeb2
# run (report and punch to /dev/null) as receptors per second, the median of
# three runs, then the time split of the models from zeb_bench.
set -eu
build=$1
shift
for deck in "$@"; do
  echo "== $deck"
  split=$(FORT7=/dev/null FORT8=/dev/null "$build/tests/zeb_bench" < "$deck")
  n=$(echo "$split" | head -1 | cut -d' ' -f1)
  times=""
  for i in 1 2 3; do
    start=$(date +%s%N)
    FORT7=/dev/null FORT8=/dev/null "$build/driver/zeb2" < "$deck" > /dev/null 2>&1
    end=$(date +%s%N)
    times="$times $((end - start))"
  done
  echo "$times" | tr ' ' '\n' | grep . | sort -n | sed -n 2p | awk -v n="$n" \
    '{ s = $1 / 1e9; printf "zeb2: %d receptors in %.3f s (median of 3): %.2f receptors/s\n", n, s, n / s }'
  echo "$split"
done
# The report page of zeb2-export --html: its size and its drawing time.
if [ -x /usr/bin/python3 ]; then
  /usr/bin/python3 "$(dirname "$0")/page.py" "$build/export/zeb2-export" "$(dirname "$0")/../.."
fi
