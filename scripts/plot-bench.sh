#!/usr/bin/env bash
# Draws the benchmark page's charts (docs/benchmark.md), docs/bench.svg (or a PNG, for an OUT that
# ends in .png): the median milliseconds per frame of each technique (with its map
# resolution, its maps still or moving, and the rows timed with "Show errors" on) for
# each object type; and beside it, docs/bench-errors.svg (OUT with "-errors" before its
# extension), cost against error: one point per technique, resolution and object type,
# its frame time across and its wrong shadow pixels (the CSV's wrong_pct) up. Both from the benchmark's CSV,
# with gnuplot; the second one only when the CSV has the error columns.
#
#   scripts/plot-bench.sh                 # run the benchmark (scripts/bench.sh),
#                                         # keep its CSV and JSON in docs/, then draw
#   scripts/plot-bench.sh FILE.csv [OUT [ERRORS_OUT]]
#                                         # only draw, from a CSV the benchmark wrote;
#                                         # an OUT of "-" draws only the second chart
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
errors_out=${3:-}
if [ -z "$errors_out" ]; then
  if [ "$out" = - ]; then
    errors_out=docs/bench-errors.svg
  else
    errors_out=${out%.*}-errors.${out##*.}
  fi
fi
json=${csv%.csv}.json

machine=${BENCH_MACHINE:-}
if [ -z "$machine" ] && [ -f "$json" ]; then
  # A top-level field of the JSON, as the benchmark writes it: one to a line.
  field() { sed -n -e "s/^  \"$1\": \"\(.*\)\",\{0,1\}$/\1/p" -e "s/^  \"$1\": \([^\",]*\),\{0,1\}$/\1/p" "$json" | head -n 1; }
  # The CPUs the run could use (older runs have only the machine's count).
  cpus=$(field usable_cpus)
  cpus=${cpus:-$(field hardware_threads)}
  machine="$(field renderer), $(field version); $cpus CPUs, load $(field load_average)"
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
    if (("view" in col) && $col["view"] == "errors") label = label " + errors"
    if (("view" in col) && $col["view"] == "errors+exact") label = label " + errors beside Exact"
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
# The gnuplot terminal for a file name: PNG or SVG.
terminalFor() {
  case $1 in
    *.png) echo 'pngcairo size 1100,560 font "sans,10"' ;;
    *) echo 'svg size 1100,560 dynamic font "sans,12"' ;;
  esac
}
if [ "$out" != - ]; then
terminal=$(terminalFor "$out")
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
fi

# Cost against error: the rows drawn as the user sees them (not the error view's own),
# the maps still (a moving map's picture is the same). One block of points per
# technique and resolution, each its own point shape, the object type as its colour.
if ! head -n 1 "$csv" | tr ',' '\n' | grep -qx wrong_pct; then
  exit 0
fi
points=$(mktemp)
trap 'rm -f "$data" "$points"' EXIT
awk -F, '
  { for (i = 1; i <= NF; i++) gsub(/"/, "", $i) }
  NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
  ("view" in col) && $col["view"] ~ /^errors/ { next }
  ("maps" in col) && $col["maps"] == "moving" { next }
  $col["wrong_pct"] == "" { next }
  {
    label = $col["technique"]
    if ($col["resolution"] != "-") label = label " " $col["resolution"]
    if (!(label in seen)) { seen[label] = ++nl; labels[nl] = label }
    # The colours #1f77b4, #d62728, #2ca02c and #7f7f7f as numbers.
    shape = $col["type"] == "Sphere" ? 2062260 : $col["type"] == "Teapot" ? 14034728 : $col["type"] == "Torus" ? 2924588 : 8355711
    rows[seen[label]] = rows[seen[label]] sprintf("%s\t%s\t%d\n", $col["median_ms"], $col["wrong_pct"], shape)
  }
  END {
    for (l = 1; l <= nl; l++) printf "\"%s\"\n%s\n\n", labels[l], rows[l]
  }' "$csv" >"$points"
blocks=$(grep -c '^"' "$points" || true)
if [ "$blocks" -eq 0 ]; then
  echo "plot-bench: no rows with error figures for $errors_out" >&2
  exit 1
fi
# The key: each technique's point shape in black, then the types' colours.
shapes=(7 5 9 11 13 15 4 6 8 10 12 14 1 2 3)
keys=
i=0
while IFS= read -r label; do
  keys+="keyentry with points pt ${shapes[i % 15]} ps 1.6 lc rgb \"black\" title $label, "
  i=$((i + 1))
done < <(grep '^"' "$points")
terminal=$(terminalFor "$errors_out")
gnuplot <<EOF
set terminal $terminal
set output "$errors_out"
set title "Cost against error, 900x750 window: one point per technique, resolution and object type$( [ -n "$machine" ] && printf '\\n%s' "$machine" )"
set xlabel "median ms per frame"
set ylabel "false + missed pixels per 100 exact shadow pixels"
set logscale x 2
set grid
set key outside right top
set datafile separator "\t"
shapes = "${shapes[*]}"
plot for [i=0:$((blocks - 1))] "$points" index i using 1:2:3 with points pt int(word(shapes, i % 15 + 1)) ps 1.6 \\
       lc rgb variable notitle, \\
     $keys \\
     keyentry with points pt 7 ps 1.6 lc rgb "#1f77b4" title "Sphere", \\
     keyentry with points pt 7 ps 1.6 lc rgb "#d62728" title "Teapot", \\
     keyentry with points pt 7 ps 1.6 lc rgb "#2ca02c" title "Torus"
EOF
echo "wrote $errors_out"
