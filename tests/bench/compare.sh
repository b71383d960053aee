#!/bin/bash
# Usage: compare.sh BASE NEW DECK...  Runs two builds of zeb2 on every deck
# (each in a scratch folder, the report on unit 8, the punch records on unit
# 7) and compares standard output, standard error, exit status, report and
# punch records byte for byte.  Prints the decks that differ and a count.
set -u
base=$(realpath "$1"); new=$(realpath "$2"); shift 2
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
same=0; differ=0
for deck in "$@"; do
  deck=$(realpath "$deck")
  for b in base new; do
    bin=$base; [ $b = new ] && bin=$new
    rm -rf "$work/$b"; mkdir -p "$work/$b"
    (cd "$work/$b" && FORT7=punch FORT8=report "$bin" < "$deck" > stdout 2> stderr; echo $? > status)
  done
  if diff -r "$work/base" "$work/new" > /dev/null; then
    same=$((same + 1))
  else
    differ=$((differ + 1)); echo "differs: $deck"
  fi
done
echo "identical: $same  different: $differ"
[ $differ -eq 0 ]
