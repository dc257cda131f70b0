#!/usr/bin/env bash
# Times burnstage against cp (and rsync, when installed) on four trees:
#   small:  20,000 files of 100 B to 8 KiB in 311 nested folders
#   onefile: 30,000 folders of one file each (300 folders of 100), as photo
#           archives by day or mail folders are
#   package: a tree shaped like installed packages: 808 packages of 20
#           nested folders each, 16,161 folders and 33,532 files (2.1 per
#           folder) of 100 B to 16 KiB
#   large:  3 files of 256 MiB
#   cross:  the large tree on a tmpfs, copied to the scratch folder's file
#           system (another file system: no in-kernel copy between them)
#   reflink: the large tree on a loop-mounted btrfs image, copied within it
#           (shared extents: cp --reflink=auto is the peer)
#   real:   /usr/share/doc and /usr/include as installed, links followed
#           (cp -rL is the peer)
#   image:  the disc image of a staging folder, against xorriso -as mkisofs
#           -J -R -iso-level 3 on the same folder: burnstage --image (-o),
#           staging and imaging in one run (-o), and --print-size
#           (-print-size); on /usr/share/doc and /usr/include staged, on
#           a staged tree of 100,000 small files, and on one staged folder
#           of 100,000 small files; where the build burns, also --image
#           --verify (against --image), --burn onto a stdio: file with
#           --verify (against --image --verify) and --check-disc of a burnt
#           file (against the burn)
#   sparse: a file of 5 GiB holding 24 KiB of data (8 KiB at its start, its
#           middle and its end), against the staging of a plain file of
#           24 KiB; with the blocks allocated to the copy and to cp's
# and reports the median times, the ratios to cp, and the peak memory
# (max RSS) of every tool on every tree, as Markdown on standard output,
# followed by the system calls per file on the small tree and per folder and
# file on 3,000 folders of one file each (strace -c -f).
# The cross and reflink trees need root (mount); they are left out, with a
# note, where mounting is refused.
#
# Usage: bench/run.sh [scratch-parent]
#   scratch-parent  folder in which the scratch folder is made (default /tmp);
#                   the scratch folder is removed again on exit.
# Environment:
#   BURNSTAGE           binary to time (default: build/default/burnstage,
#                       built with the default preset first)
#   BURNSTAGE_VARIANTS  more burnstage binaries to time alongside, separated
#                       by spaces, e.g. builds of a proposed change
#   ROUNDS              hyperfine invocations per tree (default 3)
#   RUNS                timed runs per tool in each round (default 5)
#   WARMUP              untimed runs per tool at the start of a round (default 1)
#   TREES               the trees to time (default "small onefile package large
#                       cross reflink sparse"; "real" and "image" are timed when
#                       named)
#   IMAGE_TREES         the staged trees of "image" (default "image-real
#                       image-small image-flat")
#   DROP_CACHES         1: drop the page caches before every run (as root),
#                       so that the sources are read from the disk
#   CPU_SETS            the CPU sets every tree is timed on, one after the
#                       other, separated by spaces: "all" (not pinned) or a
#                       list for taskset -c (default "all 0-4 0,1": all CPUs,
#                       five and two); a set the machine cannot give is left
#                       out with a note
#   CPUS                one CPU set only, e.g. 0,1 for two cores (CPU_SETS=0,1)
#   WORKERS             more worker counts to time burnstage with alongside
#                       (BURNSTAGE_COPY_WORKERS), separated by spaces
#
# Needs the Debian packages hyperfine, jq and time (for /usr/bin/time),
# xorriso for the image, and
# coreutils; rsync is timed when it is installed, strace counts the calls
# when it is installed, btrfs-progs makes the reflink tree. Building needs
# cmake, make and g++. The benchmark is not run by CI.
#
# hyperfine runs all runs of one command before the next command, so the
# tools alternate by rounds: every round is one hyperfine invocation over
# all tools, each round starting with the next tool, and the medians are
# taken over the runs of all rounds. Every run starts from an empty target
# (removed by --prepare, followed by sync). Page caches are not dropped
# unless DROP_CACHES is set; the warm-up runs fill them with the source
# tree. burnstage writes each file's data to the disk before it names it
# and flushes the file system at its end; `cp -r -n && sync` is the cp
# that does as much.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
scratch_parent=${1:-/tmp}
rounds=${ROUNDS:-3}
runs=${RUNS:-5}
warmup=${WARMUP:-1}
read -r -a trees <<<"${TREES:-small onefile package large cross reflink sparse}"
read -r -a worker_counts <<<"${WORKERS:-}"
drop_caches=${DROP_CACHES:-0}
read -r -a cpu_sets <<<"${CPUS:-${CPU_SETS:-all 0-4 0,1}}"
pin=()
set_key=

# Pins every tool timed from now on to the CPU set `1` ("all": none), and
# sets set_key, which names the results of that set.
pin_to() {
  set_key="@$1"
  pin=()
  if [[ $1 != all ]]; then pin=(taskset -c "$1"); fi
}

# The heading of the results on the CPU set `1`.
cpu_set_heading() {
  if [[ $1 == all ]]; then echo "On all $(nproc) CPUs"; else echo "Pinned to CPUs $1 ($(taskset -c "$1" nproc) CPUs)"; fi
}

small_files=20000
onefile_outer=300
onefile_inner=100
package_count=808
calls_folders=3000
large_count=3
large_mib=256
needed_kib=$((4 * 1024 * 1024))

for tool in hyperfine jq /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool (Debian packages: hyperfine jq time)" >&2
    exit 1
  fi
done
have_rsync=false
if command -v rsync >/dev/null; then have_rsync=true; fi

if [[ -z ${BURNSTAGE:-} ]]; then
  (cd "$repo" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target burnstage >/dev/null)
  BURNSTAGE=$repo/build/default/burnstage
fi
read -r -a variants <<<"${BURNSTAGE_VARIANTS:-}"
# Whether the binary burns (a build with libburn): --drives answers then.
BURNSTAGE_BURNS=0
if "$BURNSTAGE" --drives >/dev/null 2>&1; then BURNSTAGE_BURNS=1; fi

free_kib=$(df -Pk "$scratch_parent" | awk 'NR == 2 { print $4 }')
if ((free_kib < needed_kib)); then
  echo "$scratch_parent has $((free_kib / 1024)) MiB free; needs $((needed_kib / 1024)) MiB" >&2
  exit 1
fi

scratch=$(mktemp -d "$scratch_parent/burnstage-bench.XXXXXX")
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" || umount -l "${mounts[i]}"; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# Where the tools of one tree copy to: every burnstage into $staging/Dest,
# every other tool into $out. set_target_parent moves them.
set_target_parent() {
  home=$1/home
  out=$1/out
  staging="$home/Local Settings/Application Data/Microsoft/CD Burning"
  mkdir -p "$home"
}

# Makes the small tree: 10 folders of 5 subfolders of 5 leaves (311 folders
# with the root), the files spread round robin, sizes from a fixed seed.
make_small_tree() {
  local root=$1
  local folders=() a b c i size blob
  blob=$(head -c 6144 /dev/urandom | base64 -w0)
  for a in $(seq -w 1 10); do
    folders+=("$root/dir$a")
    for b in $(seq 1 5); do
      folders+=("$root/dir$a/sub$b")
      for c in $(seq 1 5); do folders+=("$root/dir$a/sub$b/leaf$c"); done
    done
  done
  folders+=("$root")
  mkdir -p "${folders[@]}"
  RANDOM=42
  for ((i = 0; i < small_files; i++)); do
    size=$((100 + (RANDOM * 32768 + RANDOM) % 8093))
    printf '%s' "${blob:0:size}" >"${folders[i % ${#folders[@]}]}/file$i.dat"
  done
}

# Makes the flat tree: `count` files of 100 B to 8 KiB in the one folder
# `root`, sizes from a fixed seed.
make_flat_tree() {
  local root=$1 count=$2 i size blob
  blob=$(head -c 6144 /dev/urandom | base64 -w0)
  mkdir -p "$root"
  RANDOM=42
  for ((i = 0; i < count; i++)); do
    size=$((100 + (RANDOM * 32768 + RANDOM) % 8093))
    printf '%s' "${blob:0:size}" >"$root/file$i.dat"
  done
}

# Makes `outer` folders of `inner` folders of one file each below `root`,
# sizes from a fixed seed.
make_onefile_tree() {
  local root=$1 outer=$2 inner=$3 a b size blob
  blob=$(head -c 6144 /dev/urandom | base64 -w0)
  for ((a = 1; a <= outer; a++)); do
    for ((b = 1; b <= inner; b++)); do printf '%s\0' "$root/day$a/item$b"; done
  done | xargs -0 mkdir -p
  RANDOM=42
  for ((a = 1; a <= outer; a++)); do
    for ((b = 1; b <= inner; b++)); do
      size=$((100 + (RANDOM * 32768 + RANDOM) % 8093))
      printf '%s' "${blob:0:size}" >"$root/day$a/item$b/message.eml"
    done
  done
}

# Makes the package tree: $package_count packages, each of the same 20
# nested folders holding 41 files (42 in every second package) between
# them, sizes from a fixed seed.
make_package_tree() {
  local root=$1 p i k size blob folder
  local layout=("" lib lib/core lib/core/util lib/core/util/x lib/io lib/io/fs lib/net test
    test/unit test/unit/cases test/e2e docs docs/api docs/guide dist dist/esm dist/cjs types .github)
  local counts=(4 3 2 2 1 2 1 2 3 2 3 1 2 2 2 3 2 2 1 1)
  blob=$(head -c 12288 /dev/urandom | base64 -w0)
  for ((p = 1; p <= package_count; p++)); do
    for folder in "${layout[@]}"; do printf '%s\0' "$root/pkg$p/$folder"; done
  done | xargs -0 mkdir -p
  RANDOM=42
  for ((p = 1; p <= package_count; p++)); do
    for i in "${!layout[@]}"; do
      for ((k = 0; k < counts[i] + (i == 0 && p % 2 == 0 ? 1 : 0); k++)); do
        size=$((100 + (RANDOM * 32768 + RANDOM) % 16285))
        printf '%s' "${blob:0:size}" >"$root/pkg$p/${layout[i]}/file$k.js"
      done
    done
  done
}

make_large_tree() {
  local root=$1 i
  mkdir -p "$root"
  for ((i = 1; i <= large_count; i++)); do
    head -c "$((large_mib << 20))" /dev/urandom >"$root/large$i.bin"
  done
}

# Mounts a tmpfs on $scratch/tmpfs with the large tree in it.
make_cross_tree() {
  mkdir -p "$scratch/tmpfs"
  mount -t tmpfs -o size=$(((large_count * large_mib + 64) << 20)) burnstage-bench "$scratch/tmpfs" ||
    return 1
  mounts+=("$scratch/tmpfs")
  make_large_tree "$scratch/tmpfs/cross"
}

# Mounts a btrfs image on $scratch/btrfs with the large tree in it; the
# tools copy within it.
make_reflink_tree() {
  command -v mkfs.btrfs >/dev/null || return 1
  truncate -s $(((2 * large_count * large_mib + 512) << 20)) "$scratch/btrfs.img"
  mkfs.btrfs -q "$scratch/btrfs.img" >/dev/null || return 1
  mkdir -p "$scratch/btrfs"
  mount -o loop "$scratch/btrfs.img" "$scratch/btrfs" || return 1
  mounts+=("$scratch/btrfs")
  make_large_tree "$scratch/btrfs/reflink"
}

# The words of one command, quoted for a shell.
quote() { printf '%q ' "$@"; }

# Fills tool_names and tool_commands with the tools to time on `tree`.
# The first cp is the one the ratios are taken to, the second the cp that
# keeps mode and times as burnstage does, the third the first followed by
# sync.
list_tools() {
  local label=$1 tree=$2 i cp_words=(cp -r -n) sources=("$2")
  local command_file=$scratch/commands-$label.txt
  if [[ $label == reflink ]]; then cp_words=(cp --reflink=auto -r -n); fi
  if [[ $label == real ]]; then
    cp_words=(cp -rL)
    sources=(/usr/share/doc /usr/include)
  fi
  tool_names=(burnstage)
  tool_commands=("$(quote "${pin[@]}" env HOME="$home" "$BURNSTAGE" "$command_file")")
  for i in "${!variants[@]}"; do
    tool_names+=("burnstage variant $((i + 1))")
    tool_commands+=("$(quote "${pin[@]}" env HOME="$home" "${variants[i]}" "$command_file")")
  done
  for i in "${worker_counts[@]}"; do
    tool_names+=("burnstage, $i workers")
    tool_commands+=("$(quote "${pin[@]}" env HOME="$home" BURNSTAGE_COPY_WORKERS="$i" "$BURNSTAGE" "$command_file")")
  done
  tool_names+=("${cp_words[*]}" "${cp_words[*]} --preserve=mode,timestamps" "${cp_words[*]} && sync")
  tool_commands+=("$(quote "${pin[@]}" "${cp_words[@]}" "${sources[@]}" "$out")"
    "$(quote "${pin[@]}" "${cp_words[@]}" --preserve=mode,timestamps "${sources[@]}" "$out")"
    "$(quote "${pin[@]}" sh -c '"$@" && sync' sh "${cp_words[@]}" "${sources[@]}" "$out")")
  cp_name=${cp_words[*]}
  if $have_rsync; then
    tool_names+=("rsync -r --ignore-existing")
    tool_commands+=("$(quote "${pin[@]}" rsync -r --ignore-existing "$tree/" "$out")")
  fi
}

# Every run starts with an empty folder for cp to copy into, so that cp
# takes several sources too.
clear_targets() { rm -rf "$out" "$home/Local Settings" && mkdir -p "$out"; }

# Times every tool on the tree and leaves the hyperfine exports in
# $scratch/<label>-round<N>.json.
time_tree() {
  local label=$1 round i k count=${#tool_names[@]}
  for ((round = 1; round <= rounds; round++)); do
    echo "== $label tree, CPUs ${set_key#@}, round $round of $rounds" >&2
    local arguments=()
    for ((k = 0; k < count; k++)); do
      i=$(((k + round - 1) % count))
      arguments+=(-n "${tool_names[i]}" "${tool_commands[i]}")
    done
    local prepare
    prepare="rm -rf $(quote "$out" "$home/Local Settings") && mkdir -p $(quote "$out") && sync"
    if [[ $drop_caches == 1 ]]; then prepare+=" && echo 3 > /proc/sys/vm/drop_caches"; fi
    hyperfine --style basic --warmup "$warmup" --runs "$runs" --prepare "$prepare" \
      --export-json "$scratch/$label$set_key-round$round.json" "${arguments[@]}" >/dev/null
  done
}

# Runs every tool once more under /usr/bin/time, records its peak memory in
# KiB in $scratch/memory-<label>.txt, and checks the copies of burnstage.
measure_memory() {
  local label=$1 tree=$2 i
  : >"$scratch/memory-$label$set_key.txt"
  for i in "${!tool_names[@]}"; do
    clear_targets
    eval "/usr/bin/time -f %M -o $(quote "$scratch/rss") ${tool_commands[i]}" >/dev/null
    printf '%s\t%s\n' "${tool_names[i]}" "$(cat "$scratch/rss")" >>"$scratch/memory-$label$set_key.txt"
    if [[ ${tool_names[i]} == burnstage* && $label != real ]] &&
      ! diff -r -q "$tree" "$staging/Dest" >/dev/null; then
      echo "${tool_names[i]} made a different copy of the $label tree" >&2
      exit 1
    fi
  done
  clear_targets
}

# Counts the system calls of every tool (strace -c -f), into $1: name,
# calls, calls per unit, where the tree holds $2 units (files, or folders of
# one file each), followed by the futex calls per unit.
count_calls() {
  local calls=$1 units=$2 i total futex
  : >"$calls"
  command -v strace >/dev/null || return 0
  for i in "${!tool_names[@]}"; do
    [[ ${tool_names[i]} == rsync* ]] && continue
    clear_targets
    eval "strace -f -c -o $(quote "$scratch/strace.txt") ${tool_commands[i]}" >/dev/null
    # The total line: % time, seconds, usecs/call, calls, [errors,] "total".
    total=$(awk '$NF == "total" { print $4 }' "$scratch/strace.txt")
    futex=$(awk '$NF == "futex" { print $4 }' "$scratch/strace.txt")
    awk -v name="${tool_names[i]}" -v total="$total" -v futex="${futex:-0}" -v units="$units" \
      'BEGIN { printf "%s\t%d\t%.1f\t%.2f\n", name, total, total / units, futex / units }' >>"$calls"
  done
  clear_targets
}

# One line per tool: name, median, min and max seconds, and runs, over all
# rounds.
summarize() {
  local label=$1
  jq -s -r '
    [.[].results[]] | group_by(.command) | .[]
    | ([.[].times[]] | sort) as $t | ($t | length) as $n
    | [.[0].command,
       (if $n % 2 == 1 then $t[($n - 1) / 2] else ($t[$n / 2 - 1] + $t[$n / 2]) / 2 end),
       $t[0], $t[$n - 1], $n]
    | @tsv' "$scratch/$label$set_key"-round*.json >"$scratch/summary-$label$set_key.tsv"
}

# The field `field` of tool `tool` in a tab-separated file.
field_of() {
  awk -F'\t' -v tool="$2" -v field="$3" '$1 == tool { print $field }' "$1"
}

report_tree() {
  local label=$1 description=$2 tool
  local summary=$scratch/summary-$label$set_key.tsv
  local cp_median cp_preserve_median cp_sync_median
  cp_median=$(field_of "$summary" "$cp_name" 2)
  cp_preserve_median=$(field_of "$summary" "$cp_name --preserve=mode,timestamps" 2)
  cp_sync_median=$(field_of "$summary" "$cp_name && sync" 2)
  echo
  echo "### $description"
  echo
  echo "| tool | median s | min s | max s | runs | / $cp_name | / cp --preserve | / $cp_name && sync | max RSS KiB |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for tool in "${tool_names[@]}"; do
    awk -F'\t' -v tool="$tool" -v cp="$cp_median" -v cpp="$cp_preserve_median" \
      -v cps="$cp_sync_median" -v rss="$(field_of "$scratch/memory-$label$set_key.txt" "$tool" 2)" \
      '$1 == tool { printf "| %s | %.3f | %.3f | %.3f | %d | %.3f | %.3f | %.3f | %s |\n",
                    $1, $2, $3, $4, $5, $2 / cp, $2 / cpp, $2 / cps, rss }' "$summary"
  done
}

# The image tree: for each staged tree (real, and 100,000 small files), the
# image's tools against xorriso's on the same staging folder, timed
# alternating as the copies are, with their peak memory, reported with the
# ratio of each to its xorriso peer.
image_small_files=100000
image_flat_files=100000
read -r -a image_trees <<<"${IMAGE_TREES:-image-real image-small image-flat}"

# Stages the commands of `command_file` into the profile `home` (untimed).
stage_for_image() {
  local home=$1 command_file=$2
  rm -rf "$home" && mkdir -p "$home"
  HOME=$home "$BURNSTAGE" "$command_file" >/dev/null
}

# Fills tool_names, tool_commands and tool_peers for the staged profile
# `home`, whose command file `command_file` stages it again into `fresh`.
list_image_tools() {
  local home=$1 command_file=$2 fresh=$3
  local staged="$home/Local Settings/Application Data/Microsoft/CD Burning"
  local xorriso=(xorriso -as mkisofs -J -R -iso-level 3)
  tool_names=("burnstage --image" "xorriso -o" "xorriso -o && sync"
    "burnstage --image COMMANDFILE (staging and image)"
    "burnstage --print-size" "xorriso -print-size")
  tool_peers=("xorriso -o" "" "" "xorriso -o" "xorriso -print-size" "")
  if [[ $BURNSTAGE_BURNS == 1 ]]; then
    # The burn onto a stdio: file, against the image with its checksums;
    # the check of a burnt disc (made once, untimed), against the burn.
    local checked="$home.check.iso"
    rm -f "$checked"
    HOME=$home "$BURNSTAGE" --burn "stdio:$checked" >/dev/null
    tool_names+=("burnstage --image --verify" "burnstage --burn stdio: --verify"
      "burnstage --check-disc stdio:")
    tool_peers+=("burnstage --image" "burnstage --image --verify"
      "burnstage --burn stdio: --verify")
  fi
  tool_commands=("$(quote "${pin[@]}" env HOME="$home" "$BURNSTAGE" --image "$out/b.iso" --disc bd-dl)"
    "$(quote "${pin[@]}" "${xorriso[@]}" -quiet -o "$out/x.iso" "$staged")"
    "$(quote "${pin[@]}" sh -c '"$@" && sync' sh "${xorriso[@]}" -quiet -o "$out/x.iso" "$staged")"
    "$(quote "${pin[@]}" env HOME="$fresh" "$BURNSTAGE" --image "$out/s.iso" --disc bd-dl "$command_file")"
    "$(quote "${pin[@]}" env HOME="$home" "$BURNSTAGE" --print-size --disc bd-dl)"
    "$(quote "${pin[@]}" "${xorriso[@]}" -quiet -print-size "$staged")")
  if [[ $BURNSTAGE_BURNS == 1 ]]; then
    tool_commands+=("$(quote "${pin[@]}" env HOME="$home" "$BURNSTAGE" --image "$out/v.iso" --verify --disc bd-dl)"
      "$(quote "${pin[@]}" env HOME="$home" "$BURNSTAGE" --burn "stdio:$out/d.iso" --verify)"
      "$(quote "${pin[@]}" env HOME="$home" "$BURNSTAGE" --check-disc "stdio:$checked")")
  fi
}

# Times the image tools of `label` into $scratch/<label>-round<N>.json and
# records their peak memory in $scratch/memory-<label>.txt.
time_images() {
  local label=$1 fresh=$2 round i k count=${#tool_names[@]}
  local prepare
  prepare="rm -rf $(quote "$out" "$fresh") && mkdir -p $(quote "$out" "$fresh") && sync"
  if [[ $drop_caches == 1 ]]; then prepare+=" && echo 3 > /proc/sys/vm/drop_caches"; fi
  for ((round = 1; round <= rounds; round++)); do
    echo "== $label, CPUs ${set_key#@}, round $round of $rounds" >&2
    local arguments=()
    for ((k = 0; k < count; k++)); do
      i=$(((k + round - 1) % count))
      arguments+=(-n "${tool_names[i]}" "${tool_commands[i]}")
    done
    hyperfine --style basic --warmup "$warmup" --runs "$runs" --prepare "$prepare" \
      --export-json "$scratch/$label$set_key-round$round.json" "${arguments[@]}" >/dev/null
  done
  : >"$scratch/memory-$label$set_key.txt"
  for i in "${!tool_names[@]}"; do
    eval "$prepare"
    eval "/usr/bin/time -f %M -o $(quote "$scratch/rss") ${tool_commands[i]}" >/dev/null 2>&1
    printf '%s\t%s\n' "${tool_names[i]}" "$(cat "$scratch/rss")" >>"$scratch/memory-$label$set_key.txt"
  done
  eval "$prepare"
}

report_images() {
  local label=$1 description=$2 i peer peer_median peer_rss
  local summary=$scratch/summary-$label$set_key.tsv memory=$scratch/memory-$label$set_key.txt
  echo
  echo "### $description"
  echo
  echo "| tool | median s | min s | max s | runs | / its xorriso peer | max RSS KiB | RSS / peer's |"
  echo "|---|---|---|---|---|---|---|---|"
  for i in "${!tool_names[@]}"; do
    peer=${tool_peers[i]}
    peer_median=$([[ -n $peer ]] && field_of "$summary" "$peer" 2 || echo 0)
    peer_rss=$([[ -n $peer ]] && field_of "$memory" "$peer" 2 || echo 0)
    awk -F'\t' -v tool="${tool_names[i]}" -v peer="$peer_median" -v peer_rss="$peer_rss" \
      -v rss="$(field_of "$memory" "${tool_names[i]}" 2)" \
      '$1 == tool { printf "| %s | %.3f | %.3f | %.3f | %d | %s | %s | %s |\n",
                    $1, $2, $3, $4, $5, (peer > 0 ? sprintf("%.3f", $2 / peer) : "-"), rss,
                    (peer_rss > 0 ? sprintf("%.3f", rss / peer_rss) : "-") }' "$summary"
  done
}

# Times the images, when TREES names "image".
run_images() {
  local label home fresh command_file
  set_target_parent "$scratch/image"
  printf 'RecursiveCopy *.* "%s" doc\nRecursiveCopy *.* "%s" include\n' \
    /usr/share/doc /usr/include >"$scratch/commands-image-real.txt"
  if [[ " ${image_trees[*]} " == *" image-small "* && ! -d $scratch/image-small-source ]]; then
    small_files=$image_small_files make_small_tree "$scratch/image-small-source"
  fi
  printf 'RecursiveCopy *.* "%s" small\n' "$scratch/image-small-source" \
    >"$scratch/commands-image-small.txt"
  if [[ " ${image_trees[*]} " == *" image-flat "* && ! -d $scratch/image-flat-source ]]; then
    make_flat_tree "$scratch/image-flat-source" "$image_flat_files"
  fi
  printf 'RecursiveCopy *.* "%s" flat\n' "$scratch/image-flat-source" \
    >"$scratch/commands-image-flat.txt"
  for label in "${image_trees[@]}"; do
    home=$scratch/image/$label-home
    fresh=$scratch/image/$label-fresh
    command_file=$scratch/commands-$label.txt
    echo "== staging the $label tree" >&2
    stage_for_image "$home" "$command_file"
    list_image_tools "$home" "$command_file" "$fresh"
    time_images "$label" "$fresh"
    summarize "$label"
  done
}

# The sparse row: the staging of a file of 5 GiB holding 24 KiB of data
# against that of a plain file of 24 KiB, and cp's copy of it, timed
# alternating as the copies are; the blocks allocated to each copy.
sparse_gib=5

make_sparse_trees() {
  local offset
  mkdir -p "$scratch/sparse" "$scratch/sparse-plain"
  head -c 24576 /dev/urandom >"$scratch/sparse-plain/plain.bin"
  truncate -s "${sparse_gib}G" "$scratch/sparse/sparse.img"
  for offset in 0 $(((sparse_gib << 30) / 2)) $(((sparse_gib << 30) - 8192)); do
    head -c 8192 /dev/urandom |
      dd of="$scratch/sparse/sparse.img" bs=8192 seek=$((offset / 8192)) conv=notrunc status=none
  done
}

# Times the sparse row into $scratch/sparse-round<N>.json and records the
# blocks allocated to burnstage's copy and to cp's in
# $scratch/blocks-sparse<set_key>.txt.
run_sparse() {
  set_target_parent "$scratch/sparse-target"
  printf 'Copy *.* "%s" Dest\n' "$scratch/sparse" >"$scratch/commands-sparse.txt"
  printf 'Copy *.* "%s" Dest\n' "$scratch/sparse-plain" >"$scratch/commands-sparse-plain.txt"
  list_sparse_tools
  time_tree sparse
  summarize sparse
  clear_targets
  eval "${tool_commands[0]}" >/dev/null
  if ! cmp -s "$scratch/sparse/sparse.img" "$staging/Dest/sparse.img"; then
    echo "burnstage made a different copy of the sparse file" >&2
    exit 1
  fi
  printf '%s\t%s\n' "${tool_names[0]}" "$(stat -c %b "$staging/Dest/sparse.img")" >"$scratch/blocks-sparse$set_key.txt"
  clear_targets
  eval "${tool_commands[2]}" >/dev/null
  printf '%s\t%s\n' "${tool_names[2]}" "$(stat -c %b "$out/sparse.img")" >>"$scratch/blocks-sparse$set_key.txt"
  clear_targets
}

list_sparse_tools() {
  tool_names=("burnstage, ${sparse_gib} GiB holding 24 KiB" "burnstage, a plain 24 KiB file" cp "cp && sync")
  tool_commands=("$(quote "${pin[@]}" env HOME="$home" "$BURNSTAGE" "$scratch/commands-sparse.txt")"
    "$(quote "${pin[@]}" env HOME="$home" "$BURNSTAGE" "$scratch/commands-sparse-plain.txt")"
    "$(quote "${pin[@]}" cp "$scratch/sparse/sparse.img" "$out")"
    "$(quote "${pin[@]}" sh -c 'cp "$@" && sync' sh "$scratch/sparse/sparse.img" "$out")")
}

report_sparse() {
  local summary=$scratch/summary-sparse$set_key.tsv plain_median tool
  plain_median=$(field_of "$summary" "${tool_names[1]}" 2)
  echo
  echo "### A file of $sparse_gib GiB holding 24 KiB of data (goal: <= 1.5 x a plain 24 KiB file; the blocks of cp's copy)"
  echo
  echo "| tool | median s | min s | max s | runs | / burnstage on a plain 24 KiB file | blocks of the copy (512 B) |"
  echo "|---|---|---|---|---|---|---|"
  for tool in "${tool_names[@]}"; do
    awk -F'\t' -v tool="$tool" -v plain="$plain_median" \
      -v blocks="$(field_of "$scratch/blocks-sparse$set_key.txt" "$tool" 2)" \
      '$1 == tool { printf "| %s | %.4f | %.4f | %.4f | %d | %.2f | %s |\n",
                    $1, $2, $3, $4, $5, $2 / plain, (blocks == "" ? "-" : blocks) }' "$summary"
  done
}

# The source folder of each tree, and its description.
declare -A tree_source tree_target tree_description
tree_description[small]="Small tree: $small_files files of 100 B to 8 KiB in 311 folders"
tree_description[onefile]="One file per folder: $((onefile_outer * onefile_inner)) folders of one file each ($onefile_outer x $onefile_inner)"
tree_description[package]="Package tree: $((package_count * 20 + 1)) folders, $((package_count * 41 + package_count / 2)) files of 100 B to 16 KiB"
tree_description[large]="Large tree: $large_count files of $large_mib MiB"
tree_description[cross]="Between file systems: $large_count files of $large_mib MiB from a tmpfs to $(stat -f -c %T "$scratch")"
tree_description[reflink]="Reflink tree: $large_count files of $large_mib MiB within a loop-mounted btrfs"
tree_description[real]="Real trees: /usr/share/doc and /usr/include as installed ($(find -L /usr/share/doc /usr/include -type f 2>/dev/null | wc -l) files, links followed)"

echo "== making the trees in $scratch" >&2
images=false
sparse=false
timed=()
notes=()
for label in "${trees[@]}"; do
  case $label in
    small) make_small_tree "$scratch/small" && tree_source[small]=$scratch/small ;;
    onefile)
      make_onefile_tree "$scratch/onefile" "$onefile_outer" "$onefile_inner" &&
        tree_source[onefile]=$scratch/onefile
      ;;
    package) make_package_tree "$scratch/package" && tree_source[package]=$scratch/package ;;
    large) make_large_tree "$scratch/large" && tree_source[large]=$scratch/large ;;
    cross) make_cross_tree && tree_source[cross]=$scratch/tmpfs/cross ;;
    reflink) make_reflink_tree && tree_source[reflink]=$scratch/btrfs/reflink ;;
    real) tree_source[real]=/usr/share/doc ;;
    sparse)
      make_sparse_trees
      sparse=true
      continue
      ;;
    image)
      command -v xorriso >/dev/null || { notes+=("- the image was left out: xorriso is not installed"); continue; }
      images=true
      continue
      ;;
    *)
      echo "unknown tree $label" >&2
      exit 1
      ;;
  esac || true
  if [[ -z ${tree_source[$label]:-} ]]; then
    notes+=("- the $label tree was left out: its file system could not be mounted here")
    continue
  fi
  tree_target[$label]=$scratch
  if [[ $label == reflink ]]; then tree_target[$label]=$scratch/btrfs; fi
  if [[ $label == real ]]; then
    printf 'RecursiveCopy *.* "%s" Dest/doc\nRecursiveCopy *.* "%s" Dest/include\n' \
      /usr/share/doc /usr/include >"$scratch/commands-$label.txt"
  else
    printf 'RecursiveCopy *.* "%s" Dest\n' "${tree_source[$label]}" >"$scratch/commands-$label.txt"
  fi
  timed+=("$label")
done
sync

usable_sets=()
for cpu_set in "${cpu_sets[@]}"; do
  if [[ $cpu_set == all ]] || taskset -c "$cpu_set" true 2>/dev/null; then
    usable_sets+=("$cpu_set")
  else
    notes+=("- CPUs $cpu_set were left out: this machine cannot run on them")
  fi
done
if [[ " ${trees[*]} " == *" onefile "* ]] && command -v strace >/dev/null; then
  make_onefile_tree "$scratch/calls" $((calls_folders / 100)) 100
  printf 'RecursiveCopy *.* "%s" Dest\n' "$scratch/calls" >"$scratch/commands-calls.txt"
fi

started=$SECONDS
for cpu_set in "${usable_sets[@]}"; do
  pin_to "$cpu_set"
  for label in "${timed[@]}"; do
    set_target_parent "${tree_target[$label]}"
    list_tools "$label" "${tree_source[$label]}"
    time_tree "$label"
    summarize "$label"
    measure_memory "$label" "${tree_source[$label]}"
    if [[ $label == small ]]; then count_calls "$scratch/calls$set_key.txt" "$small_files"; fi
  done
  # The calls per folder on 3,000 folders of one file each, with cp's. A
  # folder changed in the last 3 seconds is listed again rather than taken
  # from the walk ahead; the trees the tools meet are older.
  if [[ -e $scratch/commands-calls.txt ]]; then
    echo "== counting the calls on $calls_folders folders of one file, CPUs $cpu_set" >&2
    while (($(date +%s) - $(stat -c %Z "$scratch/calls") < 4)); do sleep 1; done
    set_target_parent "$scratch"
    list_tools calls "$scratch/calls"
    count_calls "$scratch/calls-folders$set_key.txt" "$calls_folders"
  fi
  if $images; then run_images; fi
  if $sparse; then run_sparse; fi
done
elapsed=$((SECONDS - started))

rsync_version="rsync not installed"
if $have_rsync; then rsync_version=$(rsync --version | sed -n 1p); fi
echo "## Results"
echo
echo "- machine: $(nproc) CPUs, $(lscpu | awk -F': *' '/^Model name/ { print $2 }'), $(free -g | awk '/^Mem:/ { print $2 }') GiB memory; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "- kernel $(uname -r), file system $(stat -f -c %T "$scratch") ($(df -P "$scratch" | awk 'NR == 2 { print $1 }'))"
echo "- $(cp --version | sed -n 1p); $rsync_version; $(hyperfine --version)"
echo "- $rounds rounds x $runs runs per tool and tree, $warmup warm-up run(s) per tool and round; timing took $elapsed s"
echo "- page caches dropped before every run: $([[ $drop_caches == 1 ]] && echo yes || echo no); CPU sets, one after the other: ${usable_sets[*]}; burnstage's default worker count: ${BURNSTAGE_COPY_WORKERS:-the built-in one}"
for i in "${!variants[@]}"; do echo "- burnstage variant $((i + 1)): ${variants[i]}"; done
for note in "${notes[@]}"; do echo "$note"; done
for cpu_set in "${usable_sets[@]}"; do
  pin_to "$cpu_set"
  echo
  echo "## $(cpu_set_heading "$cpu_set")"
  for label in "${timed[@]}"; do
    set_target_parent "${tree_target[$label]}"
    list_tools "$label" "${tree_source[$label]}"
    report_tree "$label" "${tree_description[$label]}"
  done
  if $images; then
    set_target_parent "$scratch/image"
    xorriso_version=$(xorriso -version 2>&1 | sed -n 's/^xorriso \([0-9.]*\) .*/\1/p' | head -n 1)
    declare -A image_description
    image_description[image-real]="Image of /usr/share/doc and /usr/include staged ($(find "$scratch/image/image-real-home" -type f 2>/dev/null | wc -l) files), against xorriso $xorriso_version"
    image_description[image-small]="Image of $image_small_files small files staged"
    image_description[image-flat]="Image of one folder of $image_flat_files small files staged, against xorriso $xorriso_version"
    for label in "${image_trees[@]}"; do
      list_image_tools "$scratch/image/$label-home" "$scratch/commands-$label.txt" "$scratch/image/$label-fresh"
      report_images "$label" "${image_description[$label]}"
    done
  fi
  if $sparse; then
    set_target_parent "$scratch/sparse-target"
    list_sparse_tools
    report_sparse
  fi
  if [[ -s $scratch/calls$set_key.txt ]]; then
    echo
    echo "### System calls on the small tree (strace -c -f)"
    echo
    echo "| tool | calls | calls per file | futex per file |"
    echo "|---|---|---|---|"
    awk -F'\t' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }' "$scratch/calls$set_key.txt"
  fi
  if [[ -s $scratch/calls-folders$set_key.txt ]]; then
    echo
    echo "### System calls on $calls_folders folders of one file each (strace -c -f)"
    echo
    echo "| tool | calls | calls per folder and its file | futex per folder |"
    echo "|---|---|---|---|"
    awk -F'\t' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }' "$scratch/calls-folders$set_key.txt"
  fi
done
