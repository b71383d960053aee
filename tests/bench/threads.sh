#!/bin/sh
# Usage: threads.sh BUILD DECK [N...]  All CPUs against independent copies:
# for each N (default 2 4 8 and every CPU this shell may use), the wall time
# of one zeb2 run of DECK on the first N CPUs of the affinity, against N
# one-CPU runs of DECK started together, each pinned to its own CPU of those
# N.  The ratio is the copies' mean time over N times the run's: 1 when the
# threads get from the CPUs what independent processes get, at least 0.95
# wanted.  Report and punch go to /dev/null.  BENCH_REPS rounds (default 9),
# each round the copies and the run one after the other, the run first in
# every second round, so that a machine that slows down or speeds up over
# the rounds favours neither; medians of the rounds.  The CPU time
# (user + system) is shown beside: the copies' mean against the run's sum,
# whose ratio is what the threads cost in work, whatever else the machine
# runs meanwhile.
set -eu
build=$1
deck=$2
shift 2
zeb2=$build/driver/zeb2
reps=${BENCH_REPS:-9}
. "$(dirname "$0")/common.sh"
cpus=$(affinity_cpus)
all=$(echo "$cpus" | wc -w)
counts=${*:-}
if [ -z "$counts" ]; then
  for n in 2 4 8; do [ "$n" -lt "$all" ] && counts="$counts $n"; done
  counts="$counts $all"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

now() { date +%s%N; }

# With BENCH_WARM=1, every CPU of $list kept busy for a fifth of a second
# just before what is timed: a CPU that has been idle runs slower for its
# first milliseconds (its clock, or the host's wakeup of a virtual CPU),
# which a run of a tenth of a second feels and a run of seconds does not.
warm() {
  [ "${BENCH_WARM:-0}" = 1 ] || return 0
  for c in $(echo "$list" | tr , ' '); do
    taskset -c "$c" timeout 0.2 sh -c 'while :; do :; done' &
  done
  wait
}

# N copies, each pinned to its own CPU of $list, all started together:
# their mean wall time and CPU time into $tmp/mean.
copies() {
  warm
  i=0
  for c in $(echo "$list" | tr , ' '); do
    (
      s=$(now)
      FORT7=/dev/null FORT8=/dev/null /usr/bin/time -f '%U %S' -o "$tmp/cpu.$i" \
        taskset -c "$c" "$zeb2" < "$deck" > /dev/null 2>&1
      e=$(now)
      echo "$(((e - s) / 1000)) $(cat "$tmp/cpu.$i")" > "$tmp/copy.$i"
    ) &
    i=$((i + 1))
  done
  wait
  cat "$tmp"/copy.* | awk '{ w += $1 / 1e6; c += $2 + $3 } END { print w / NR, c / NR }' > "$tmp/mean"
  rm -f "$tmp"/copy.* "$tmp"/cpu.*
}

# One run on the CPUs of $list: its wall time in $t, its CPU time in $tmp/run.
threaded() {
  warm
  s=$(now)
  FORT7=/dev/null FORT8=/dev/null /usr/bin/time -f '%U %S' -o "$tmp/run" \
    taskset -c "$list" "$zeb2" < "$deck" > /dev/null 2>&1
  e=$(now)
  t=$(awk -v d="$(((e - s) / 1000))" 'BEGIN { print d / 1e6 }')
}

echo "== all CPUs against independent pinned copies: $deck$([ "${BENCH_WARM:-0}" = 1 ] && echo ", CPUs awake before each")"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%4s  %12s  %12s  %12s  %6s  %12s  %12s  %6s\n' N "copies mean" "threaded" "ideal" ratio \
  "copies CPU" "threaded CPU" "CPU"
for n in $counts; do
  list=$(first_cpus "$n" $cpus)
  : > "$tmp/copies"
  : > "$tmp/threaded"
  : > "$tmp/ratios"
  : > "$tmp/copies_cpu"
  : > "$tmp/threaded_cpu"
  r=0
  while [ "$r" -lt "$reps" ]; do
    if [ $((r % 2)) -eq 1 ]; then threaded; fi
    copies
    if [ $((r % 2)) -eq 0 ]; then threaded; fi
    read -r mean mcpu < "$tmp/mean"
    read -r u sy < "$tmp/run"
    echo "$mean" >> "$tmp/copies"
    echo "$t" >> "$tmp/threaded"
    echo "$mcpu" >> "$tmp/copies_cpu"
    echo "$u $sy" | awk '{ print $1 + $2 }' >> "$tmp/threaded_cpu"
    awk -v m="$mean" -v t="$t" -v n="$n" 'BEGIN { print m / (n * t) }' >> "$tmp/ratios"
    r=$((r + 1))
  done
  m=$(median < "$tmp/copies")
  t=$(median < "$tmp/threaded")
  q=$(median < "$tmp/ratios")
  mc=$(median < "$tmp/copies_cpu")
  tc=$(median < "$tmp/threaded_cpu")
  awk -v n="$n" -v m="$m" -v t="$t" -v q="$q" -v mc="$mc" -v tc="$tc" 'BEGIN {
    printf "%4d  %10.3f s  %10.3f s  %10.3f s  %6.3f  %10.2f s  %10.2f s  %6.3f\n",
      n, m, t, m / n, q, mc, tc, mc / tc }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)  (medians of $reps rounds;" \
  "ratio = copies mean / (N x threaded); ideal = copies mean / N; CPU = copies CPU / threaded CPU)"
