#!/usr/bin/env bash
# Draws the README's chart of the benchmark, docs/bench.svg (or a PNG, for an OUT that
# ends in .png): the median milliseconds per frame of each technique (with its map
# resolution, and its maps still or moving) for each object type, from the benchmark's
# CSV, with gnuplot.
#
#   scripts/plot-bench.sh                 # run the benchmark (scripts/bench.sh),
#                                         # keep its CSV and JSON in docs/, then draw
#   scripts/plot-bench.sh FILE.csv [OUT]  # only draw, from a CSV the benchmark wrote
#
# The chart's title names the machine: from the JSON beside the CSV (same name, .json)
# when there is one, else from $BENCH_MACHINE.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --docs

if [ $# -eq 0 ]; then
  mkdir -p docs
  scripts/bench.sh --csv docs/bench.csv --json docs/bench.json
  csv=docs/bench.csv
else
  csv=$1
fi
out=${2:-docs/bench.svg}
json=${csv%.csv}.json

machine=${BENCH_MACHINE:-}
if [ -z "$machine" ] && [ -f "$json" ]; then
  # A top-level field of the JSON, as the benchmark writes it: one to a line.
  field() { sed -n -e "s/^  \"$1\": \"\(.*\)\",\{0,1\}$/\1/p" -e "s/^  \"$1\": \([^\",]*\),\{0,1\}$/\1/p" "$json" | head -n 1; }
  machine="$(field renderer), $(field version); $(field hardware_threads) hardware threads, load $(field load_average)"
fi

# One line per technique (and resolution), one column per object type, in the order
# the benchmark ran them. The columns are found by name in the CSV's header.
data=$(mktemp)
trap 'rm -f "$data"' EXIT
awk -F, '
  # Fields, with the double quotes of a quoted field taken off (no name holds a comma).
  { for (i = 1; i <= NF; i++) gsub(/"/, "", $i) }
  NR == 1 {
    for (i = 1; i <= NF; i++) col[$i] = i
    if (!("technique" in col) || !("type" in col) || !("resolution" in col) || !("median_ms" in col)) {
      print "plot-bench: the CSV has no technique, type, resolution and median_ms columns" > "/dev/stderr"
      exit 1
    }
    next
  }
  {
    label = $col["technique"]
    if ($col["resolution"] != "-") label = label " " $col["resolution"]
    # Rows of the map techniques come still (maps kept) and moving (remade every frame).
    if (("maps" in col) && $col["maps"] != "-" && $col["maps"] != "") label = label " " $col["maps"]
    if (!(label in seen)) { seen[label] = 1; labels[++nl] = label }
    if (!($col["type"] in tseen)) { tseen[$col["type"]] = 1; types[++nt] = $col["type"] }
    ms[label, $col["type"]] = $col["median_ms"]
  }
  END {
    if (nl == 0) { print "plot-bench: the CSV has no rows" > "/dev/stderr"; exit 1 }
    printf "label"
    for (t = 1; t <= nt; t++) printf "\t%s", types[t]
    printf "\n"
    for (l = 1; l <= nl; l++) {
      printf "\"%s\"", labels[l]
      for (t = 1; t <= nt; t++) printf "\t%s", ((labels[l], types[t]) in ms) ? ms[labels[l], types[t]] : "NaN"
      printf "\n"
    }
  }' "$csv" >"$data"

types=$(head -n 1 "$data" | awk -F'\t' '{ print NF - 1 }')
case $out in
  *.png) terminal='pngcairo size 1100,560 font "sans,10"' ;;
  *) terminal='svg size 1100,560 dynamic font "sans,12"' ;;
esac
gnuplot <<EOF
set terminal $terminal
set output "$out"
set title "Median milliseconds per frame, 900x750 window$( [ -n "$machine" ] && printf '\\n%s' "$machine" )"
set ylabel "ms per frame"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set xtics rotate by 30 right nomirror
set ytics nomirror
set grid ytics
set key top left
set rmargin 4
set bmargin 8
set yrange [0:*]
set datafile separator "\t"
set datafile missing "NaN"
plot for [c=2:$((types + 1))] "$data" using c:xtic(1) title columnheader(c)
EOF
echo "wrote $out"
