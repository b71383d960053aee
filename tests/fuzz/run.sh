#!/bin/sh
# Runs each fuzz target for a given number of seconds.
#   tests/fuzz/run.sh <fuzz build dir> <seconds per target> [target ...]
# The corpora live in <build>/corpus/<target>, seeded from tests/fuzz/seeds,
# from every input kept in tests/fuzz/regress and, for the whole-deck and
# deck-reader targets, from the decks of examples/ and tests/decks/ (each cut
# after its first four receptor records, so that a seed runs in a moment).
# A corpus is kept between runs: each run goes on from where the last one
# stopped (remove <build>/corpus/<target> to start again from the seeds).  A failing
# input is written to <build>/artifacts/<target>/; keep it as a regression
# fixture in tests/fuzz/regress/<target>/ once it is fixed.
set -u
build=$1
seconds=$2
shift 2
targets=${*:-templates free deck reader writer}
src=$(cd "$(dirname "$0")/../.." && pwd)
status=0
pin=
if command -v taskset >/dev/null 2>&1; then
  cpu=$(taskset -pc $$ 2>/dev/null | sed 's/.*: *//; s/[-,].*//')
  [ -n "$cpu" ] && pin="taskset -c $cpu"
fi

for t in $targets; do
  exe=$build/tests/fuzz_$t
  corpus=$build/corpus/$t
  art=$build/artifacts/$t
  mkdir -p "$corpus" "$art"
  [ -d "$src/tests/fuzz/seeds/$t" ] && cp "$src/tests/fuzz/seeds/$t"/* "$corpus"/
  [ -d "$src/tests/fuzz/regress/$t" ] && cp "$src/tests/fuzz/regress/$t"/* "$corpus"/ 2>/dev/null
  case $t in
    deck|reader)
      [ $t = reader ] && [ -d "$src/tests/fuzz/regress/deck" ] && cp "$src/tests/fuzz/regress/deck"/* "$corpus"/ 2>/dev/null
      for d in "$src"/examples/*.deck "$src"/tests/decks/*.deck; do
        # Everything up to the end record (the first blank record), then the
        # receptor format card and four receptors.
        awk 'n >= 0 { if (++n > 5) exit } { print } n < 0 && /^[ \t\r]*$/ { n = 0 }' n=-1 "$d" \
          > "$corpus/seed-$(basename "$d")"
      done
      opts="-max_len=20000 -timeout=60"
      # The reader's decks: the cards of an ordinary deck fit in 8 KiB.
      [ $t = reader ] && opts="-max_len=8192 -timeout=10" ;;
    *) opts="-max_len=4096 -timeout=10" ;;
  esac
  log=$build/fuzz-$t.log
  # One CPU: the program then computes its receptors on the calling thread,
  # and the fuzzer spends its time on decks rather than on starting threads.
  $pin "$exe" $opts -max_total_time="$seconds" -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$art/" "$corpus" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $rc -eq 0 ]; then
    echo "fuzz_$t: ${runs:-?} runs in ${seconds} s, nothing found"
  else
    echo "fuzz_$t: FAILED (exit $rc) after ${runs:-?} runs; input in $art/, log $log"
    grep -E 'ERROR|SUMMARY|broke a rule|Test unit written' "$log" | head -5
    status=1
  fi
done
exit $status
