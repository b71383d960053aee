#!/bin/sh
# A wrong include fails the build: a file planted in a library, compiled
# with that library's include path, does not compile when it includes a
# folder above it or a front beside it, and compiles when it includes a
# folder below it.
#   tests/layers/planted.sh CXX LAYERS_DIR
set -u
cxx=$1
layers=$2
status=0
# Compiled where no header of the tree lies beside the planted file.
cd "${TMPDIR:-/tmp}" || exit 1
# target, included header, expected: ok or fails
cases='
zeb_deck        deck/params.h          ok
zeb_deck        engine/engine.h        fails
zeb_deck        model/model.h          fails
zeb_area        model/model.h          ok
zeb_area        point/point.h          fails
zeb_point       area/area.h            fails
zeb_engine      area/area.h            ok
zeb_engine      report/report.h        fails
zeb_engine      export/export.h        fails
zeb_report      engine/engine.h        ok
zeb_report      export/export.h        fails
zeb_report      driver/driver.h        fails
zeb_export      engine/engine.h        ok
zeb_export      report/report.h        fails
zeb_export      driver/driver.h        fails
zeb_export      exportcli/command.h    fails
zeb_driver      report/report.h        ok
zeb_driver      exportcli/command.h    fails
zeb_driver      export/export.h        fails
zeb_export_command export/export.h     ok
zeb_export_command driver/driver.h     fails
zeb_export_command report/report.h     fails
zeb_core        report/report.h        ok
zeb_core        export/export.h        ok
zeb_core        driver/driver.h        fails
zeb_core        exportcli/command.h    fails
'
echo "$cases" | while read -r target header expected; do
  [ -n "$target" ] || continue
  if [ ! -d "$layers/$target" ]; then
    [ "$target" = zeb_core ] && continue  # no compiled core in this build
    echo "no include path for $target"; echo x; continue
  fi
  if printf '#include "%s"\n' "$header" |
      "$cxx" -std=c++20 -fsyntax-only -I "$layers/$target" -x c++ - 2>/dev/null; then
    got=ok
  else
    got=fails
  fi
  if [ "$got" != "$expected" ]; then
    echo "$target including $header: $got, expected $expected"; echo x
  fi
done > "${TMPDIR:-/tmp}/planted.$$"
if grep -q . "${TMPDIR:-/tmp}/planted.$$"; then
  grep -v '^x$' "${TMPDIR:-/tmp}/planted.$$"
  status=1
else
  echo "every planted include compiles or fails as its layer says"
fi
rm -f "${TMPDIR:-/tmp}/planted.$$"
exit $status
