#!/bin/sh
# Usage: sweep.sh BUILD DECK.  A sweep of DECK and 15 scaled scenarios on a
# local Dask cluster of one worker per CPU (zeb2-sweep, its tables included),
# against the same 16 decks run by zeb2 (report and punch records to files)
# through xargs -P on the same CPUs; then the rerun with every scenario
# done.  Each the median of three runs.
set -eu
build=$(cd "$1" && pwd)
deck=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
cpus=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo "scenario,action,target,value"
  i=0
  for f in 0.5 0.75 0.9 1.1 1.25 1.5 2 3 0.33 0.1 1.05 0.95 1.2 0.8 0.6; do
    i=$((i + 1))
    case $((i % 3)) in
      0) t=all ;;
      1) t=area ;;
      *) t=all:1 ;;
    esac
    echo "s$i,scale,$t,$f"
  done
} > "$work/scenarios.csv"

median() { sort -n | sed -n 2p; }
now() { date +%s%N; }

sweep_times=""
for i in 1 2 3; do
  rm -rf "$work/out"
  start=$(now)
  "$build/bin/zeb2-sweep" "$deck" "$work/scenarios.csv" --out "$work/out" --workers "$cpus" \
    > /dev/null 2>&1
  end=$(now)
  sweep_times="$sweep_times $((end - start))"
done
rerun_times=""
for i in 1 2 3; do
  start=$(now)
  "$build/bin/zeb2-sweep" "$deck" "$work/scenarios.csv" --out "$work/out" --workers "$cpus" \
    > /dev/null 2>&1
  end=$(now)
  rerun_times="$rerun_times $((end - start))"
done

# The same decks, each in a folder of its own, by zeb2.
mkdir "$work/plain"
for d in "$work"/out/*/; do
  n=$(basename "$d")
  mkdir "$work/plain/$n"
  cp "$d/deck" "$work/plain/$n/deck"
done
xargs_times=""
for i in 1 2 3; do
  start=$(now)
  ls -d "$work"/plain/*/ | xargs -P "$cpus" -I{} sh -c \
    'cd "{}" && FORT7=punch.txt FORT8=report.txt "$0" < deck > /dev/null 2>&1' "$build/bin/zeb2"
  end=$(now)
  xargs_times="$xargs_times $((end - start))"
done
for n in $(ls "$work/plain"); do
  cmp -s "$work/plain/$n/report.txt" "$work/out/$n/report.txt" ||
    echo "sweep: $n/report.txt differs from zeb2's" >&2
done

s=$(echo "$sweep_times" | tr ' ' '\n' | grep . | median)
x=$(echo "$xargs_times" | tr ' ' '\n' | grep . | median)
r=$(echo "$rerun_times" | tr ' ' '\n' | grep . | median)
n=$(ls "$work/plain" | wc -l)
awk -v s="$s" -v x="$x" -v r="$r" -v n="$n" -v c="$cpus" 'BEGIN {
  printf "sweep: %d decks on %d workers in %.3f s, xargs -P %d with zeb2 %.3f s: %.2f times (medians of 3)\n", n, c, s / 1e9, c, x / 1e9, s / x
  printf "sweep rerun, every scenario done: %.3f s\n", r / 1e9
}'
