#!/usr/bin/env bash
# The program's folders depend one way only: window -> jobs -> files and
# terminal -> jobs -> files; language (which catalog the words come from)
# needs no face and no job. A file that includes against that direction (a
# job reaching for the window, the files for a job) would bring back an
# include cycle and let a face's code into the jobs.
#   layout_test.sh SOURCE_DIR
set -euo pipefail
app=$1/app
status=0
# folder: the folders it must not include
forbidden=(
  "files:window terminal jobs"
  "jobs:window terminal"
  "terminal:window"
  "window:terminal"
  "language:window terminal jobs"
  "jobs:language"
)
for rule in "${forbidden[@]}"; do
  folder=${rule%%:*}
  for other in ${rule#*:}; do
    if hits=$(grep -rnE "#include \"app/$other/" "$app/$folder"); then
      echo "FAILED: app/$folder includes app/$other:" >&2
      echo "$hits" >&2
      status=1
    fi
  done
done
# Every source file of the program lives in one of the folders (or is main.cpp).
for f in "$app"/*; do
  case $(basename "$f") in
    files | jobs | language | terminal | window | main.cpp | CMakeLists.txt) ;;
    *) echo "FAILED: $f is outside the program's folders" >&2; status=1 ;;
  esac
done
[ $status -eq 0 ] && echo "layout: no include against the folders' direction"
exit $status
