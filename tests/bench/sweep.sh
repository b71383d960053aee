#!/bin/sh
# Usage: sweep.sh BUILD DECK [N]  A sweep against xargs -P: the deck and 15
# scaled scenarios of it (every emission rate times 0.30, 0.35, ... 1.00)
# run by zeb2-sweep with --workers N (a local sweep, on the command's own
# threads; default: every CPU this shell may use),
# its own tables (receptors.csv, summary.csv, sweep.nc) included in its
# time, against the same 16 decks (those the sweep wrote) run by zeb2,
# report and punch into files, through xargs -P N, both on the same CPUs.
# BENCH_SWEEP_REPS rounds (default 5), medians of the rounds, and the
# median of the rounds' own ratios (each round's two runs are next to each
# other in time, so that the host's changing speed counts less).
set -eu
build=$1
deck=$2
. "$(dirname "$0")/common.sh"
cpus=$(affinity_cpus)
n=${3:-$(echo "$cpus" | wc -w)}
reps=${BENCH_SWEEP_REPS:-5}
list=$(first_cpus "$n" $cpus)
zeb2=$(cd "$build/driver" && pwd)/zeb2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
{
  echo "scenario,action,target,value"
  for k in $(seq 1 15); do
    printf 's%02d,scale,all,%s\n' "$k" "$(awk -v k="$k" 'BEGIN { printf "%.2f", 0.25 + 0.05 * k }')"
  done
} > "$tmp/scenarios.csv"

echo "== a sweep against xargs -P: $deck and 15 scaled scenarios on $n CPUs"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
: > "$tmp/sweep"
: > "$tmp/xargs"
: > "$tmp/ratios"
r=0
while [ "$r" -lt "$reps" ]; do
  rm -rf "$tmp/out"
  /usr/bin/time -f '%e' -o "$tmp/t" taskset -c "$list" \
    "$build/bin/zeb2-sweep" "$deck" "$tmp/scenarios.csv" --out "$tmp/out" --workers "$n" \
    > "$tmp/sweep.log" 2>&1 || { cat "$tmp/sweep.log"; exit 1; }
  tail -1 "$tmp/t" >> "$tmp/sweep"
  decks=$(ls "$tmp"/out/*/deck | wc -l)
  # The same decks by zeb2, each in a folder of its own.
  rm -rf "$tmp/x"
  for d in "$tmp"/out/*/deck; do
    name=$(basename "$(dirname "$d")")
    mkdir -p "$tmp/x/$name"
    cp "$d" "$tmp/x/$name/deck"
  done
  ls -d "$tmp"/x/* > "$tmp/list"
  /usr/bin/time -f '%e' -o "$tmp/t" taskset -c "$list" xargs -P "$n" -I{} \
    sh -c 'cd "$1" && FORT7=punch.txt FORT8=report.txt "$2" < deck > /dev/null 2>&1' sh {} "$zeb2" \
    < "$tmp/list"
  tail -1 "$tmp/t" >> "$tmp/xargs"
  awk -v s="$(tail -1 "$tmp/sweep")" -v x="$(tail -1 "$tmp/xargs")" 'BEGIN { print s / x }' \
    >> "$tmp/ratios"
  r=$((r + 1))
done
# The rerun with every scenario done: no cluster is started.
: > "$tmp/rerun"
r=0
while [ "$r" -lt "$reps" ]; do
  /usr/bin/time -f '%e' -o "$tmp/t" taskset -c "$list" \
    "$build/bin/zeb2-sweep" "$deck" "$tmp/scenarios.csv" --out "$tmp/out" --workers "$n" \
    > "$tmp/sweep.log" 2>&1 || { cat "$tmp/sweep.log"; exit 1; }
  tail -1 "$tmp/t" >> "$tmp/rerun"
  r=$((r + 1))
done
s=$(median < "$tmp/sweep")
x=$(median < "$tmp/xargs")
q=$(median < "$tmp/ratios")
awk -v s="$s" -v x="$x" -v d="$decks" -v q="$q" 'BEGIN {
  printf "%d decks: zeb2-sweep %.2f s, zeb2 through xargs -P %.2f s: %.2fx (median of the rounds\047 ratios %.2fx)\n", d, s, x, s / x, q }'
echo "the rerun with every scenario done: $(median < "$tmp/rerun") s"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)  (medians of $reps rounds)"
