#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang) and runs them from the seeds the project's
# writers make.
#   scripts/fuzz.sh                      lists the targets (nothing is built)
#   scripts/fuzz.sh TARGET [SECONDS]     explore TARGET for SECONDS (default 60) with a random
#                                        seed, its corpus kept in build/fuzz/corpus/
#   scripts/fuzz.sh --fixed [TARGET...]  the test run of the named targets (default: every one
#                                        in the table below): each replays its saved inputs in
#                                        fuzz/regressions/<target>/, then runs its fixed number
#                                        of inputs from seed 1, so every machine runs the same
#                                        inputs (see "The fixed run" below). Targets run
#                                        VEXLIN_FUZZ_JOBS (default 2) at a time, one core each.
#   VEXLIN_FUZZ_RUNS=<n>                 replaces every target's input count in the fixed run
# Exits non-zero on a crash, a slow input past the target's limit, a sanitizer report or a leak
# that any target finds, a failed check of a target, or a seed writer that writes no seed (a run
# from an empty corpus explores next to nothing and would pass). A failing run with
# VEXLIN_FUZZ_HISTORY=<folder> set writes the inputs that led to it there (see fuzz/fuzz_support.h).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The targets, one line each: name (the program is vexlin_fuzz_<name>), inputs of the fixed run,
# the limit of one input in seconds, and where its seeds come from ("writers": vexlin_fuzz_seeds
# <name> DIR; "env:VAR": the program itself writes them into DIR when VAR=DIR is set). A target
# whose program the build did not make is skipped with a line. The counts fill about four minutes
# of two cores (each target 13 to 80 s), so the whole test run stays well under 45
# minutes there; longer exploration is `scripts/fuzz.sh TARGET SECONDS`. Start-up's count is
# small because one start-up is slow (tens of milliseconds); the settings target's, because each
# input rewrites the file five times; the world target's, because each input plays a level for
# 200 update steps (tens of milliseconds or more).
TARGETS=(
  "packages       200000  10  writers"
  "xbe           1500000   5  writers"
  "startup          4000  10  writers"
  "level_stream    80000   5  writers"
  "world            1200  10  writers"
  "save_meta       75000   5  writers"
  "settings        10000   5  writers"
  "texture_pack   100000   5  writers"
  "movie           16000  10  writers"
  "music           20000   5  writers"
  "pushbuffer      15000  10  env:VEXLIN_PB_FUZZ_SEEDS"
)

mode=explore
if [[ "${1:-}" == --fixed ]]; then mode=fixed; shift; fi
if [[ "$mode" == explore && $# -eq 0 ]]; then
  echo "The fuzz targets (scripts/fuzz.sh TARGET [SECONDS] explores one; --fixed runs the test run):"
  printf '  %-14s %10s  %s  %s\n' target "fixed run" "limit" seeds
  for row in "${TARGETS[@]}"; do
    read -r name runs limit seeds <<<"$row"
    printf '  %-14s %10s  %4s s  %s\n' "$name" "$runs" "$limit" "$seeds"
  done
  exit 0
fi

row_of() {  # prints the table line of a target, or fails
  local row
  for row in "${TARGETS[@]}"; do [[ "${row%% *}" == "$1" ]] && { echo "$row"; return 0; }; done
  echo "fuzz: no target named $1" >&2
  return 1
}

# Unknown names fail before anything is built.
if [[ "$mode" == explore ]]; then row_of "$1" >/dev/null || exit 2; fi
if [[ "$mode" == fixed ]]; then for name in "$@"; do row_of "$name" >/dev/null || exit 2; done; fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${VEXLIN_TEST_JOBS:-$(nproc)}"
bin=$root/build/fuzz/fuzz
# The targets read their inputs as files of temporary game folders: keep those in memory where
# the machine has a memory file system.
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

# A fresh corpus of the target's seeds in $2, so that earlier runs on this machine change nothing.
make_corpus() {
  local name=$1 corpus=$2 seeds=$3
  rm -rf "$corpus"
  mkdir -p "$corpus"
  if [[ "$seeds" == writers ]]; then
    "$bin/vexlin_fuzz_seeds" "$name" "$corpus" || return 1
  else
    env "${seeds#env:}=$corpus" "$bin/vexlin_fuzz_$name" >/dev/null || return 1
  fi
  # A run from no seed explores next to nothing and would still pass.
  if [[ -z "$(ls -A "$corpus")" ]]; then
    echo "[fuzz] $name: its seed writer wrote no seed into $corpus" >&2
    return 1
  fi
}

if [[ "$mode" == explore ]]; then
  row=$(row_of "$1") || exit 2
  read -r name _ limit seeds <<<"$row"
  corpus=$root/build/fuzz/corpus/$name
  if [[ ! -d "$corpus" ]]; then make_corpus "$name" "$corpus" "$seeds"; fi
  exec "$bin/vexlin_fuzz_$name" -max_total_time="${2:-60}" -timeout="$limit" -rss_limit_mb=4096 \
    -artifact_prefix="$root/build/fuzz/" "$corpus"
fi

# The fixed run. Seed 1 alone does not make the inputs the same everywhere: four more things the
# fuzzer reads besides its seed would make them differ between machines and between runs.
# - The order of the seeds. libFuzzer sorts them by size only, so seeds of equal size keep the
#   order the folder lists them in, which on most file systems is not the order they were
#   written (a hashed order that differs between file systems). The fixed run names its seeds
#   in a list sorted by name (-seed_inputs) and gives the fuzzer an empty folder of its own for
#   the inputs it adds.
# - Words the fuzzer takes from the target's comparisons (its "CMP" mutations). Those include
#   host values that are not the same on every run: heap and stack addresses, the temporary
#   folder's path (which holds the process id), thread ids and clock readings. The fixed run
#   turns them off (-use_cmp=0); its inputs come from the seeds and libFuzzer's other mutations.
#   Exploration keeps them, since they find the magic words of the formats.
# - The temporary folder's path. The targets write their game folders there, and the code under
#   test walks those paths (its loops run once for each character), so a longer path is other
#   coverage and other inputs kept. The fixed run gives each target a folder of its own as its
#   working folder, with the relative path "tmp" in it as the temporary folder, and says so with
#   VEXLIN_OWN_TEMP_FOLDER, so the names made there leave out the process id.
# - Threads and the clock. The software rasteriser starts as many workers as the machine has
#   cores (less four), and workers bump the same coverage counters as the thread they work for,
#   racing. The fixed run draws on one thread (VEXLIN_RASTER_THREADS=1). The save-metadata
#   target gives its two save folders fixed times, since the listing sorts saves by them.
# With these, a target whose outcome depends only on its input runs the same inputs on every
# machine (address randomisation stays off as a further guard). What still varies: the
# push-buffer target holds each kick to 100 ms, and many of its inputs draw until that limit
# stops them (a longer limit makes its run many times longer), so where a kick stops, and with it
# the inputs that target keeps, depends on the machine's speed and load. The host file system's
# order of a folder's entries reaches the targets that list folders (the save-metadata and
# start-up targets counted one coverage feature more or less on a memory file system than on a
# disk, though they kept the same inputs). A target whose own threads or clock readings change
# what code runs may differ too.
fixed=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed=(setarch "$(uname -m)" -R)
else
  echo "[fuzz] address randomisation cannot be turned off here; the runs may differ between machines"
fi

# One target's fixed run; its output goes to the caller's log. It runs on the left of `||`, where
# `set -e` does not stop at a failed command: each step returns its failure itself.
run_fixed() {
  local name=$1 runs=$2 limit=$3 seeds=$4
  local fuzzer=$bin/vexlin_fuzz_$name corpus=$root/build/fuzz/corpus/$name
  local options=(-timeout="$limit" -rss_limit_mb=2048 -artifact_prefix="$root/build/fuzz/$name-")
  rm -f "$root/build/fuzz/$name-"*
  if compgen -G "fuzz/regressions/$name/*" >/dev/null; then
    echo "[fuzz] $name: replaying fuzz/regressions/$name"
    "$fuzzer" "${options[@]}" "fuzz/regressions/$name"/* || return 1
  fi
  make_corpus "$name" "$corpus" "$seeds" || return 1
  local list=$root/build/fuzz/$name.seeds found=$root/build/fuzz/found/$name
  rm -rf "$found"
  mkdir -p "$found"
  if compgen -G "$corpus/*,*" >/dev/null || [[ "$corpus" == *,* ]]; then
    echo "[fuzz] $name: a seed's path holds a comma, which the fuzzer's list of seeds cannot name" >&2
    return 1
  fi
  # Comma-separated with no line end: libFuzzer would take a line end as part of the last name.
  (cd "$corpus" && LC_ALL=C ls -A | LC_ALL=C sort | sed "s|^|$corpus/|" | paste -sd, - | tr -d '\n') >"$list"
  local own
  own=$(mktemp -d "${TMPDIR:-/tmp}/vexlin_fuzz_own.XXXXXX") || return 1
  mkdir "$own/tmp" || return 1
  (cd "$own" && export TMPDIR=tmp VEXLIN_OWN_TEMP_FOLDER=1 VEXLIN_RASTER_THREADS=1 &&
    "${fixed[@]}" "$fuzzer" -seed=1 -runs="${VEXLIN_FUZZ_RUNS:-$runs}" -use_cmp=0 \
    -seed_inputs=@"$list" -print_final_stats=1 "${options[@]}" "$found") || { rm -rf "$own"; return 1; }
  rm -rf "$own"
}

names=("$@")
if ((${#names[@]} == 0)); then for row in "${TARGETS[@]}"; do names+=("${row%% *}"); done; fi
logs=$root/build/fuzz/logs
rm -rf "$logs"
mkdir -p "$logs"
ran=()
for name in "${names[@]}"; do
  row=$(row_of "$name") || exit 2
  read -r _ runs limit seeds <<<"$row"
  if [[ ! -x "$bin/vexlin_fuzz_$name" ]]; then
    echo "[fuzz] $name: not built (its source is not in the tree), skipped"
    continue
  fi
  while (($(jobs -rp | wc -l) >= ${VEXLIN_FUZZ_JOBS:-2})); do wait -n || true; done
  echo "[fuzz] $name: ${VEXLIN_FUZZ_RUNS:-$runs} inputs from seed 1"
  (
    start=$(date +%s)
    rc=0
    run_fixed "$name" "$runs" "$limit" "$seeds" >"$logs/$name.log" 2>&1 || rc=$?
    echo "$rc $(($(date +%s) - start))" >"$logs/$name.rc"
  ) &
  ran+=("$name")
done
wait

# The report reads each target's status and log defensively: a failed target's log has no final
# statistics line, and a target killed before it wrote its status (or a full disk) leaves no status;
# either must be reported as a failure, never end this script before it says which target failed.
failed=0
for name in "${ran[@]}"; do
  rc=missing seconds='?'
  if [[ -s "$logs/$name.rc" ]]; then read -r rc seconds <"$logs/$name.rc" || true; fi
  stats=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$logs/$name.log" 2>/dev/null | tail -1 | sed -E 's/[[:space:]]+/ /g' || true)
  if [[ "$rc" == 0 ]]; then
    echo "[fuzz] $name: passed in $seconds s: $stats"
  else
    failed=1
    echo "[fuzz] $name: FAILED (exit $rc after $seconds s); the end of its log ($logs/$name.log):"
    tail -n 60 "$logs/$name.log" 2>/dev/null || echo "(no log)"
    # The input that failed, as bytes, so the failure can be replayed from the CI output alone
    # (save it with `base64 -d` into fuzz/regressions/<target>/).
    for artifact in "$root/build/fuzz/$name-"*; do
      [[ -f "$artifact" ]] || continue
      echo "[fuzz] $name: $(basename "$artifact") ($(stat -c %s "$artifact") bytes, the first 8192 in base64):"
      head -c 8192 "$artifact" | base64
    done
  fi
done
if ((failed)); then df -h "$root/build" /dev/shm 2>/dev/null || true; fi
exit "$failed"
