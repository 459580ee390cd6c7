#!/usr/bin/env bash
# Re-makes the pictures of README.md and the pages in docs/: one of each technique at the same two
# oblique lights, a split view of "Shadow Maps" at High against Low, the window with
# its panel (the split view and the panel's cost lines), and three pictures of the error
# view ("Show errors") with their figures in docs/errors.txt, and the soft-shadow row (lights
# 5 degrees across, each filter) with its figures in docs/soft-errors.txt; with names, only
# those pictures (scripts/gallery.sh panel). Installs what is missing and builds first;
# draws on a virtual X display that xvfb-run starts and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh >/dev/null
BUILD_DIR=${BUILD_DIR:-build}
snapshot="$BUILD_DIR/app/shadowdemo-snapshot"
mkdir -p docs

# Both lights some 35 degrees off the vertical, a quarter turn apart, so each object
# casts two long shadows (one to the left, one downwards, across the middle of the
# picture) that stay on the shadow maps' 3 by 3 square; teapots, so that the techniques
# that know only an object's centre and radius show it.
scene=(--type Teapot --light1 0.55,0.05,0.83 --light2 0.05,0.55,0.83 --zoom 0.55)

shots=(
  "none|None"
  "decal|Decal"
  "projected|Projected (no stencil)"
  "projected-stencil|Projected (stencil)"
  "volumes|Shadow Volumes"
  "maps|Shadow Maps"
  "penumbra|Penumbra Limit Maps"
)

commands=()
for shot in "${shots[@]}"; do
  file=${shot%%|*}
  technique=${shot#*|}
  commands+=("$(printf '%q ' "$snapshot" "${scene[@]}" --technique "$technique" --out "docs/gallery-$file.png")")
done
commands+=("$(printf '%q ' "$snapshot" "${scene[@]}" --technique "Shadow Maps" --compare "Shadow Maps" \
  --compare-resolution Low --out docs/split-maps-high-low.png)")
# Enough frames for the panel's lines to show a few half seconds of figures.
commands+=("$(printf '%q ' "$snapshot" "${scene[@]}" --technique "Shadow Volumes" --compare "Shadow Maps" \
  --window --frames 400 --out docs/panel.png)")

# The error view where it tells most: the volumes' round shadows under teapots, the
# blocks of a Low map, the flattened shadows that never reach an object. Each prints
# its figures, kept beside the pictures for docs/exact-and-errors.md.
errors=(
  "errors-volumes|Shadow Volumes|High"
  "errors-maps-low|Shadow Maps|Low"
  "errors-projected-stencil|Projected (stencil)|High"
)
commands+=(": >docs/errors.txt")
for shot in "${errors[@]}"; do
  IFS='|' read -r file technique resolution <<<"$shot"
  commands+=("printf '%s: ' $(printf '%q' "$file") >>docs/errors.txt")
  commands+=("$(printf '%q ' "$snapshot" "${scene[@]}" --technique "$technique" --resolution "$resolution" --errors \
    --out "docs/$file.png") >>docs/errors.txt")
done

# Lights 5 degrees across: "Shadow Maps" with each filter, "Show errors" on, and the
# exact penumbra beside "PCSS" in the split view; their figures in docs/soft-errors.txt.
soft=(--light-size 5 --technique "Shadow Maps" --errors)
commands+=(": >docs/soft-errors.txt")
commands+=("printf '%s: ' soft-exact >>docs/soft-errors.txt")
commands+=("$(printf '%q ' "$snapshot" "${scene[@]}" "${soft[@]}" --filter PCSS --compare Exact \
  --out docs/soft-exact.png) >>docs/soft-errors.txt")
for filter in Off PCF PCSS VSM; do
  file=soft-$(echo "$filter" | tr 'A-Z' 'a-z')
  commands+=("printf '%s: ' $file >>docs/soft-errors.txt")
  commands+=("$(printf '%q ' "$snapshot" "${scene[@]}" "${soft[@]}" --filter "$filter" --out "docs/$file.png") \
>>docs/soft-errors.txt")
done

# Names (gallery-maps, split-maps-high-low, panel, ...) draw only those pictures again;
# the error and soft-shadow pictures, whose figures go to docs/errors.txt and
# docs/soft-errors.txt, are drawn all together.
if [ $# -gt 0 ]; then
  kept=()
  for c in "${commands[@]}"; do
    for name in "$@"; do
      case "$c" in
        *errors.txt*) ;;
        *"docs/$name.png"*) kept+=("$c") ;;
      esac
    done
  done
  [ ${#kept[@]} -gt 0 ] || { echo "gallery: no picture named $*" >&2; exit 2; }
  commands=("${kept[@]}")
fi

script=$(printf '%s\n' "set -e" "${commands[@]}")
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$script"
ls -l docs/*.png
[ $# -gt 0 ] || cat docs/errors.txt docs/soft-errors.txt
