#!/bin/sh
# Usage: run.sh BUILD DECK...  For each deck: the wall time of a whole zeb2
# run (report and punch to /dev/null) as receptors per second, the median of
# three runs, then the time split of the models from zeb_bench, and the
# same receptors under the extended evaluation.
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
  # The same receptors with every formula in extended precision, as written:
  # what the fast evaluation saves on one thread.
  ext=$(FORT7=/dev/null FORT8=/dev/null "$build/tests/zeb_bench" extended < "$deck" | head -1)
  echo "extended: $ext"
  printf '%s\n%s\n' "$split" "$ext" | awk '/receptors in/ { t[++k] = $4 } END { if (k == 2 && t[1] > 0) printf "fast evaluation: %.2f times the extended one\n", t[2] / t[1] }'
done
# The report page of zeb2-export --html: its size and its drawing time.
if [ -x /usr/bin/python3 ]; then
  /usr/bin/python3 "$(dirname "$0")/page.py" "$build/export/zeb2-export" "$(dirname "$0")/../.."
fi
# The peak memory of the Python package on a deck of 200,000 receptors.
if [ -x /usr/bin/python3 ] && [ -d "$build/python/zeb" ]; then
  /usr/bin/python3 "$(dirname "$0")/python_memory.py" "$build" "$(dirname "$0")/../.."
fi
