#!/usr/bin/env bash
# Times burnstage on command files that copy nothing, so that the parse (and
# for the last case the pattern match) is all it does, and reports the
# median wall time and the peak memory (max RSS) of every case, as Markdown
# on standard output:
#   comments:       10 MB of line comments, block comments and blank lines
#   comments-crlf:  the same with CR LF line ends
#   blank-lines:    50 MB of empty lines
#   block-comments: one line of 4 MiB made of "/*x*/ "
#   stars:          "Copy" with a pattern of 100,000 '*' and an "x" over a
#                   folder of 100,000 files, none of which it matches
# The goal for the 10 MB file: under a second, and under 3 times its size
# in peak memory.
#
# Usage: bench/parse.sh [scratch-parent]
#   scratch-parent  folder in which the scratch folder is made (default /tmp);
#                   the scratch folder is removed again on exit.
# Environment:
#   BURNSTAGE  binary to time (default: build/default/burnstage, built with
#              the default preset first)
#   RUNS       timed runs per case (default 3)
#   TIMEOUT    seconds after which a run is stopped and reported as such
#              (default 120)
#
# Needs the Debian package time (for /usr/bin/time) and coreutils. Building
# needs cmake, make and g++. The benchmark is not run by CI.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
scratch_parent=${1:-/tmp}
runs=${RUNS:-3}
timeout_s=${TIMEOUT:-120}

if [[ ! -x /usr/bin/time ]]; then
  echo "missing /usr/bin/time (Debian package time)" >&2
  exit 1
fi
if [[ -z ${BURNSTAGE:-} ]]; then
  (cd "$repo" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target burnstage >/dev/null)
  BURNSTAGE=$repo/build/default/burnstage
fi

scratch=$(mktemp -d "$scratch_parent/burnstage-parse.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
home=$scratch/home
staging="$home/Local Settings/Application Data/Microsoft/CD Burning"
mkdir -p "$home"

# Writes `count` copies of the text `unit` (which ends with LF) to `file`.
repeat_unit() {
  local unit=$1 count=$2 file=$3
  # yes adds an LF to every copy; the unit's own last LF is left to it. It
  # ends by SIGPIPE when head has enough.
  { yes "${unit%$'\n'}" || true; } | head -c "$((count * ${#unit}))" >"$file"
}

comments_unit=$'# a line comment\n// another one\n\n:: and one more\n'
comments_unit+=$'   \t\n/* a block comment */\n/* a block comment\n   over lines */\n\n'
comments_count=$(((10000000 + ${#comments_unit} - 1) / ${#comments_unit}))
repeat_unit "$comments_unit" "$comments_count" "$scratch/comments.txt"
sed 's/$/\r/' "$scratch/comments.txt" >"$scratch/comments-crlf.txt"
head -c 50000000 /dev/zero | tr '\0' '\n' >"$scratch/blank-lines.txt"
block_count=$((((4 << 20) + 5) / 6))
{
  { yes '/*x*/ ' || true; } | head -n "$block_count" | tr -d '\n'
  echo
} >"$scratch/block-comments.txt"
mkdir "$scratch/files"
(cd "$scratch/files" && seq -f 'file%06g.dat' 100000 | xargs touch)
{
  printf 'Copy '
  head -c 100000 /dev/zero | tr '\0' '*'
  printf 'x "%s" Dest\n' "$scratch/files"
} >"$scratch/stars.txt"

cases=(comments comments-crlf blank-lines block-comments stars)

# Runs burnstage on the case's command file `runs` times; leaves one line
# per run (wall seconds, user seconds, system seconds, max RSS KiB, exit
# status) in $scratch/<case>.runs, and checks that nothing was copied.
measure() {
  local label=$1 i
  : >"$scratch/$label.runs"
  for ((i = 0; i < runs; i++)); do
    rm -rf "$home/Local Settings"
    if ! HOME=$home /usr/bin/time -f '%e %U %S %M %x' -o "$scratch/time" \
      timeout "$timeout_s" "$BURNSTAGE" "$scratch/$label.txt" >"$scratch/out" 2>"$scratch/err"; then
      if grep -q '^[^ ]* [^ ]* [^ ]* [^ ]* 124$' "$scratch/time"; then
        echo "timed out" >"$scratch/$label.runs"
        return
      fi
      echo "burnstage failed on $label: $(cat "$scratch/err")" >&2
      exit 1
    fi
    if [[ -s $scratch/out || -s $scratch/err ]]; then
      echo "burnstage wrote output on $label: $(head -c 200 "$scratch/out" "$scratch/err")" >&2
      exit 1
    fi
    if [[ $label == stars ]] && [[ -n $(ls -A "$staging/Dest") ]]; then
      echo "burnstage copied files on $label" >&2
      exit 1
    fi
    tail -n 1 "$scratch/time" >>"$scratch/$label.runs"
  done
}

report_case() {
  local label=$1 size
  size=$(stat -c %s "$scratch/$label.txt")
  if [[ $(cat "$scratch/$label.runs") == "timed out" ]]; then
    echo "| $label | $size | > $timeout_s | | | | | timed out |"
    return
  fi
  sort -n "$scratch/$label.runs" | awk -v label="$label" -v size="$size" -v runs="$runs" '
    { wall[NR] = $1; user[NR] = $2; sys[NR] = $3; if ($4 > rss) rss = $4 }
    END {
      m = int((NR + 1) / 2)
      printf "| %s | %d | %.2f | %.2f | %.2f | %d | %.2f | %d |\n",
             label, size, wall[m], user[m], sys[m], rss, rss * 1024 / size, runs
    }'
}

for label in "${cases[@]}"; do
  echo "== $label" >&2
  measure "$label"
done

echo "- machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo "- kernel $(uname -r); file system of the scratch folder $(stat -f -c %T "$scratch")"
echo "- binary: $BURNSTAGE"
echo
echo "| case | bytes | median wall s | user s | sys s | max RSS KiB | RSS / size | runs |"
echo "|---|---|---|---|---|---|---|---|"
for label in "${cases[@]}"; do report_case "$label"; done

comments_size=$(stat -c %s "$scratch/comments.txt")
if [[ $(cat "$scratch/comments.runs") != "timed out" ]] &&
  sort -n "$scratch/comments.runs" | awk -v size="$comments_size" '
    { wall[NR] = $1; if ($4 > rss) rss = $4 }
    END { exit !(wall[int((NR + 1) / 2)] < 1 && rss * 1024 < 3 * size) }'; then
  echo
  echo "10 MB of comments and blank lines: under 1 s and under 3x its size in memory."
else
  echo
  echo "10 MB of comments and blank lines: goal NOT met (1 s, 3x its size in memory)."
fi
