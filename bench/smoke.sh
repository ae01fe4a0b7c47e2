#!/usr/bin/env bash
# usage: bench/smoke.sh deflate|inflate PROGRAM
#
# The smoke run of a coder benchmark program in the test command (ctest): the program runs each of its
# benchmarks for a moment, once, and scripts/bench's tables are made of its output; they must hold a row
# for every corpus (and, for inflate, the members table). No figure is judged.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 2 ] || { [ "$1" != deflate ] && [ "$1" != inflate ]; }; then
  sed -n '2,/^[^#]/{/^#/!q;s/^# \{0,1\}//;p}' "$0" >&2
  exit 2
fi
kind=$1
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$2" --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json \
  --benchmark_min_time=0.001 --benchmark_repetitions=1 >/dev/null
tables=$(python3 "$here/scripts/lib/bench_tables.py" "$kind" "$json")
echo "$tables"
expect() { grep -q "$1" <<<"$tables" || { echo "smoke: the $kind tables have no line '$1'" >&2; exit 1; }; }
for corpus in text binary records random; do expect "^$corpus "; done
if [ "$kind" = deflate ]; then
  expect "^CRC-32 GB/s: ours"
else
  expect "^1K "
  expect "^empty member, ns per call: fresh"
fi
# A cell left empty ("-") means a benchmark that did not report.
if grep -E "^(text|binary|records|random|[0-9]+K) " <<<"$tables" | grep -qE -- " -( |$)"; then
  echo "smoke: a benchmark of the $kind tables did not report" >&2
  exit 1
fi
