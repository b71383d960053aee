# Sourced by the bench scripts: the CPUs this shell may use and the
# median of a column of numbers.

# The CPUs of this shell's affinity, in order, separated by spaces.
affinity_cpus() {
  python3 -c 'import os; print(" ".join(map(str, sorted(os.sched_getaffinity(0)))))'
}

# The first N of the CPUs given after it, as taskset -c takes them: first_cpus N CPU...
first_cpus() {
  n=$1
  shift
  list=""
  i=0
  for c in "$@"; do
    [ "$i" -lt "$n" ] || break
    list="$list${list:+,}$c"
    i=$((i + 1))
  done
  echo "$list"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
