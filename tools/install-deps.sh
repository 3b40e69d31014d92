#!/usr/bin/env bash
# Installs everything the build, the renderer and the tests need on a fresh
# Debian machine. Shared by the README's commands and by CI.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  juce-modules-source
  libfreetype-dev libfontconfig1-dev libasound2-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  libsndfile1-dev libebur128-dev libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool
  libsoxr-dev sox libsox-fmt-all
  parallel
  hyperrogue-music
  # the LV2 plug-in's interface and the vocabularies its bundle is described in
  lv2-dev
  # the LV2 bundle through lilv and its tools (lv2apply, lv2bench), checked by sord_validate
  liblilv-dev lilv-utils sordi
  # both bundles in a real host, run headless (ardour7-lua, ardour7-export)
  ardour
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
