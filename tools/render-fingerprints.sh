#!/usr/bin/env bash
# Fingerprints of what the renderer makes: for the built-in demo and three real
# mixes (Debian's hyperrogue-music), at every factory preset, in stereo and as
# a 7.1.4 bed, one line per render with the SHA-256 of the output audio and of
# the meter trace. Two builds whose listings are equal render the same samples
# and show the same meters, bit for bit:
#
#   tools/render-fingerprints.sh build-before > before.txt
#   tools/render-fingerprints.sh build > after.txt
#   diff before.txt after.txt
set -euo pipefail
build=${1:-build}
render="$(cd "$build" && pwd)/tools/keldra-render"
[ -x "$render" ] || { echo "render-fingerprints: no renderer at $render" >&2; exit 2; }
music=${KELDRA_REAL_MIX_DIR:-/usr/share/hyperrogue/music}
mixes=(hr-domina-hunting hr3-jungle hr3-desert)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The demo's own samples: the internal bypass without level match passes the
# input through, and the renderer removes the latency.
"$render" -q -o "$work/demo-2.wav" --set bypass=on --set levelMatch=off
inputs=(demo)
for mix in "${mixes[@]}"; do
  [ -f "$music/$mix.ogg" ] || { echo "render-fingerprints: $music/$mix.ogg is missing (hyperrogue-music)" >&2; exit 2; }
  sox -V1 "$music/$mix.ogg" -e floating-point -b 32 "$work/$mix-2.wav" trim 30 20
  inputs+=("$mix")
done

# A 7.1.4 bed from each stereo programme (L R C LFE Ls Rs Lrs Rrs Ltf Rtf Ltr Rtr),
# every channel different so that a channel swap shows.
for input in "${inputs[@]}"; do
  sox -V1 "$work/$input-2.wav" -e floating-point -b 32 "$work/$input-12.wav" \
    remix 1 2 1v0.5,2v0.5 1v0.4,2v0.4 1v0.9 2v0.8 1v0.7 2v0.6 1v0.5 2v0.45 1v0.4 2v0.35
done

jobs=()
for input in "${inputs[@]}"; do
  for layout in 2 12; do
    for preset in $("$render" --list-presets | awk '{ $1 = ""; print substr($0, 2) }' | tr ' ' '_'); do
      jobs+=("$input $layout $preset")
    done
  done
done

# The samples alone: the file's other chunks carry the time of writing.
samples_sha() {
  python3 -c '
import hashlib, struct, sys
data = open(sys.argv[1], "rb").read()
at = 12
while at + 8 <= len(data):
    kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
    if kind == b"data":
        print(hashlib.sha256(data[at + 8:at + 8 + size]).hexdigest()[:16])
        break
    at += 8 + size + (size & 1)
' "$1"
}

fingerprint() {
  local input=$1 layout=$2 preset=${3//_/ } name="$1-$2-$3"
  "$render" -q "$work/$input-$layout.wav" -o "$work/out-$name.wav" --preset "$preset" --meters "$work/out-$name.jsonl"
  echo "$input $layout ${3} $(samples_sha "$work/out-$name.wav") $(sha256sum < "$work/out-$name.jsonl" | cut -c1-16)"
  rm -f "$work/out-$name.wav" "$work/out-$name.jsonl"
}
export -f fingerprint samples_sha
export render work
printf '%s\n' "${jobs[@]}" | xargs -P "$(nproc)" -L 1 bash -c 'fingerprint "$@"' _ | sort
