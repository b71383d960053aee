#!/bin/sh
# Usage: run.sh BUILD DECK...  For each deck: the wall time of a whole zeb2
# run (report and punch to /dev/null) as receptors per second, the median of
# three runs, then the time split of the models from zeb_bench, and the
# same receptors under the extended evaluation.  Then the report page, all
# CPUs against as many independent pinned one-CPU copies (threads.sh, on
# BENCH_THREADS_DECK) and a sweep against xargs -P (sweep.sh, on
# BENCH_SWEEP_DECK), and the peak memory of a Python run on 200,000
# receptors (python_memory.py); BENCH_SECTIONS=decks, page, threads, sweep or
# memory (or a list of them) runs only those.
set -eu
build=$1
shift
here=$(dirname "$0")
sections=${BENCH_SECTIONS:-decks page threads sweep memory}
has() { case " $sections " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
has decks || set --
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
if has page && [ -x /usr/bin/python3 ]; then
  /usr/bin/python3 "$here/page.py" "$build/export/zeb2-export" "$here/../.."
fi
if has threads; then sh "$here/threads.sh" "$build" "${BENCH_THREADS_DECK:-$here/threads.deck}"; fi
if has sweep; then sh "$here/sweep.sh" "$build" "${BENCH_SWEEP_DECK:-examples/bench-heavy.deck}"; fi
# The peak memory of the Python package on a deck of 200,000 receptors.
if has memory && [ -x /usr/bin/python3 ] && [ -d "$build/python/zeb" ]; then
  /usr/bin/python3 "$here/python_memory.py" "$build" "$here/../.."
fi
