#!/bin/sh
# No mutable static storage in the engine libraries: every object in a
# writable section (.data, .bss, not the relocated read-only .data.rel.ro)
# is listed and the check fails, apart from the compiler's own references to
# the exception personality and type descriptors (DW.ref.*, set once when
# the program is loaded).  Thread-local objects (.tbss, .tdata) are allowed
# only when named below: caches of exact values keyed by every operand.
# The fronts' libraries are held to the same, with the one object named
# below: the export job under way, which zeb2-export's signal handler
# reaches.
#   tests/e2e/mutable_statics.sh LIBRARY...
set -u
allowed_thread_local='power_table()::table'
allowed_front='zeb::exports::(anonymous namespace)::running_job'
status=0
for lib in "$@"; do
  objdump -t -C "$lib" | awk -v lib="$lib" -v ok="$allowed_thread_local" -v front="$allowed_front" '
    {
      sec = ""
      for (i = 1; i <= NF; ++i) if ($i ~ /^\.(data|bss|tbss|tdata)/) { sec = $i; break }
      if (sec == "" || (sec !~ /^\.t/ && $0 !~ / O /) || sec ~ /^\.data\.rel\.ro/ || $0 ~ /DW\.ref\./) next
      name = $0; sub(/.*\t[0-9a-f]+ +/, "", name); sub(/^\.hidden +/, "", name)
      if (sec ~ /^\.t(bss|data)/ && index(name, ok) > 0) next
      n = split(front, names, "|")
      for (i = 1; i <= n; ++i) if (name == names[i]) next
      printf "%s: %s %s\n", lib, sec, name; bad = 1
    }
    END { exit bad }' || status=1
done
[ $status -eq 0 ] && echo "no mutable static storage in: $*"
exit $status
