#!/bin/sh
# Every include of the tree's own headers points down: a folder's code
# includes its own folder and the folders below it, as the table of the
# layers says (written by the build, one line a folder: "folder: seen...").
#   tests/layers/includes.sh SOURCE_DIR TABLE
set -u
src=$1
table=$2
status=0
while IFS=: read -r layer seen; do
  case $layer in python) dir=$src/python/src ;; *) dir=$src/$layer ;; esac
  [ -d "$dir" ] || continue
  for file in $(find "$dir" -maxdepth 1 \( -name '*.h' -o -name '*.cpp' \) | sort); do
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
      sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1 \2/' |
      while read -r line path; do
        folder=${path%%/*}
        [ "$folder" = "$path" ] && continue  # a header beside the file
        case " $seen " in
          *" $folder "*) ;;
          *) echo "${file#$src/}:$line: $layer includes $path, which is not below it"; echo x ;;
        esac
      done
  done
done < "$table" > "${TMPDIR:-/tmp}/layers.$$"
if grep -q . "${TMPDIR:-/tmp}/layers.$$"; then
  grep -v '^x$' "${TMPDIR:-/tmp}/layers.$$"
  status=1
else
  echo "every include points down"
fi
rm -f "${TMPDIR:-/tmp}/layers.$$"
exit $status
