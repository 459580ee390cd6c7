#!/usr/bin/env bash
# Usage: scripts/compare-pictures.sh REV
#
# Renders one picture set with the snapshot tool built from commit REV (in a temporary
# worktree) and the same set from the working tree, and compares them pixel for pixel.
# The set: every technique with every combination of the detail flags it reads, every
# map resolution for the map techniques, every object type, under an oblique pair of
# lights seen from an oblique view and under an overhead pair seen from straight above,
# each after three still frames; plus the map techniques in a window too small for the
# map's corner; plus every technique and object type in views at the controls' limits:
# "Zoom:" and "Distance:" at their smallest and largest, alone and together, a close
# camera whose near plane cuts the highest objects, the view from below the ground, and
# the eye inside the first object. Prints, per picture, the count of differing pixels;
# fails when any picture differs in more than PICTURE_LIMIT percent of its pixels
# (default 0.02).
# JOBS pictures are drawn at a time (default: half the cores); KEEP=1 keeps the
# pictures and prints where they are.
set -euo pipefail
if [ $# -ne 1 ] || [ "$1" = --help ] || [ "$1" = -h ]; then
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  [ $# -eq 1 ] && exit 0
  exit 2
fi
rev=$1
cd "$(dirname "$0")/.."
root=$PWD
scripts/install-deps.sh
limit=${PICTURE_LIMIT:-0.02}
jobs=${JOBS:-$(( ($(nproc) + 1) / 2 ))}
git rev-parse --verify -q "$rev^{commit}" >/dev/null || { echo "compare-pictures: no commit '$rev'" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-pictures.XXXXXX")
cleanup() {
  git -C "$root" worktree remove --force "$work/src" >/dev/null 2>&1 || true
  if [ "${KEEP:-0}" = 1 ]; then
    echo "pictures kept in $work/before and $work/after"
    rm -rf "$work/build"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

echo "building $rev in a temporary worktree, and the working tree"
git worktree add -q --detach "$work/src" "$rev"
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/build" -j"$(nproc)" --target shadowdemo-snapshot >/dev/null
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target shadowdemo-snapshot >/dev/null
# Copies, so that a build meanwhile cannot change the tool halfway through a set.
cp "$work/build/app/shadowdemo-snapshot" "$work/snapshot-before"
cp "$BUILD_DIR/app/shadowdemo-snapshot" "$work/snapshot-after"
g++ -O2 -std=c++17 -I/usr/include/stb -o "$work/picture-diff" scripts/picture-diff.cpp

# One line per picture: its file name, then the snapshot options.
list=$work/pictures.txt
: >"$list"
types=(sphere teapot torus plane)
lightings=(
  "oblique|--light1 0.5,0.3,0.8 --light2 -0.45,0.5,0.75 --view 0.35,-0.55,0.75"
  "overhead|--light1 0,0,1 --light2 0,0,1"
)
# Technique: the detail flags it reads (d1 d2 d3, 1 where read), whether it has maps.
techniques=("0:000:0" "1:100:0" "2:001:0" "3:111:0" "4:111:0" "5:111:1" "6:111:1")
for lighting in "${lightings[@]}"; do
  lname=${lighting%%|*}
  largs=${lighting#*|}
  for ti in "${!types[@]}"; do
    for t in "${techniques[@]}"; do
      IFS=: read -r tech reads maps <<<"$t"
      resolutions=(0)
      [ "$maps" = 1 ] && resolutions=(0 1 2)
      for combo in 0 1 2 3 4 5 6 7; do
        d1=$(( combo & 1 )); d2=$(( (combo >> 1) & 1 )); d3=$(( (combo >> 2) & 1 ))
        [ "${reads:0:1}" = 0 ] && [ $d1 = 1 ] && continue
        [ "${reads:1:1}" = 0 ] && [ $d2 = 1 ] && continue
        [ "${reads:2:1}" = 0 ] && [ $d3 = 1 ] && continue
        for res in "${resolutions[@]}"; do
          name="t$tech-d$d1$d2$d3-r$res-${types[$ti]}-$lname.png"
          echo "$name --technique $tech --detail1 $d1 --detail2 $d2 --detail3 $d3 --resolution $res --type $ti --frames 3 $largs" >>"$list"
        done
      done
    done
  done
done
# The map techniques where the window's corner cannot hold the map.
for tech in 5 6; do
  for combo in 0 1 2; do
    for ti in 0 1; do
      name="t$tech-d$(( combo == 1 ))$(( combo == 2 ))0-r0-${types[$ti]}-small.png"
      echo "$name --technique $tech --detail1 $(( combo == 1 )) --detail2 $(( combo == 2 )) --resolution 0 --type $ti --frames 3 --size 400x300 ${lightings[0]#*|}" >>"$list"
    done
  done
done
# Views at the limits of the controls (the spinners hold both numbers in [0.1, 10]),
# under an oblique pair of lights. The first object, of radius 0.173, stands at
# (0.407, 0.410, 1.274): the View ball's shortest rotation to X,Y,Z puts the eye at
# (0.5, 0.5, 0.7) + D (-X, -Y, Z), there for the "inside" view.
limitViews=(
  "zoom-min|--zoom 0.1"
  "zoom-max|--zoom 10"
  "distance-min|--distance 0.1"
  "distance-max|--distance 10"
  "both-min|--zoom 0.1 --distance 0.1"
  "both-max|--zoom 10 --distance 10"
  "close|--zoom 0.1 --distance 1.5"
  "below|--view 0,0,-1"
  "inside|--view 0.1574,0.1529,0.9756 --distance 0.588 --zoom 2"
)
for view in "${limitViews[@]}"; do
  for ti in "${!types[@]}"; do
    for tech in 0 1 2 3 4 5 6; do
      echo "t$tech-d000-r0-${types[$ti]}-${view%%|*}.png --technique $tech --type $ti --frames 3 ${view#*|} --light1 0.6,0.2,0.77 --light2 -0.5,0.4,0.77" >>"$list"
    done
  done
done
count=$(wc -l <"$list")

render() {  # render BINARY OUTDIR: every picture of the list
  mkdir -p "$2"
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    bin=$1 out=$2 list=$3 jobs=$4
    # Each tool draws with two of llvmpipe'"'"'s threads; several tools draw at once.
    export LP_NUM_THREADS=2
    while read -r name args; do
      echo "$out/$name $args"
    done <"$list" | xargs -P "$jobs" -L1 sh -c '"'"'f=$1; shift; "$0" "$@" --out "$f" >/dev/null || echo "failed: $f" >&2'"'"' "$bin"
  ' render "$1" "$2" "$list" "$jobs"
}

echo "rendering $count pictures from $rev"
render "$work/snapshot-before" "$work/before"
echo "rendering $count pictures from the working tree"
render "$work/snapshot-after" "$work/after"
cut -d' ' -f1 "$list" | xargs "$work/picture-diff" "$limit" "$work/before" "$work/after"
