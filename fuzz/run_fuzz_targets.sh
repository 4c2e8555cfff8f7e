#!/usr/bin/env bash
# Runs every fuzz target for a fixed number of inputs, side by side, starting
# from its seed corpus; fails when any target finds a crash or a broken
# invariant. What `make test` runs after the unit tests; longer runs are by
# hand (see fuzz/README.md).
#
#   fuzz/run_fuzz_targets.sh BUILD_DIR [RUNS]
set -euo pipefail

build_dir=${1:?usage: run_fuzz_targets.sh BUILD_DIR [RUNS]}
runs=${2:-20000}
here=$(cd "$(dirname "$0")" && pwd)
work="$build_dir/fuzz-smoke"
rm -rf "$work"
mkdir -p "$work"

pids=()
names=()
for seeds in "$here"/corpus/*/; do
  name=$(basename "$seeds")
  binary="$build_dir/fuzz/$name"
  if [[ ! -x "$binary" ]]; then
    echo "fuzz: $binary is missing (run make fuzz)" >&2
    exit 1
  fi
  mkdir -p "$work/$name"
  # New inputs go to the scratch folder, never into the seed corpus.
  "$binary" -runs="$runs" -seed=1 -timeout=20 -artifact_prefix="$work/$name-" \
    "$work/$name" "$seeds" >"$work/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]}: $(grep -E '^Done' "$work/${names[$i]}.log" || echo done)"
  else
    failed=1
    echo "fuzz: ${names[$i]} FAILED; the input is kept as $work/${names[$i]}-*" >&2
    tail -n 40 "$work/${names[$i]}.log" >&2
  fi
done
exit "$failed"
