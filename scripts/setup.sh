#!/usr/bin/env bash
# Installs the Debian packages that are missing: with --demo only those that building the plug-in and px
# needs, else also those of the tests, the benchmarks and the tools.
set -euo pipefail
pkgs=(build-essential cmake pkg-config
      libcairo2-dev libx11-dev libfontconfig-dev
      fonts-dejavu-core fonts-liberation)
if [ "${1:-}" != "--demo" ]; then
  pkgs+=(git libgtest-dev libgmock-dev libbenchmark-dev
         xvfb xdotool x11-utils
         clang libclang-rt-14-dev
         python3-numpy sox timgm6mb-soundfont python3-mido fluidsynth openttd-openmsx
         dpf-plugins-vst lsp-plugins-vst zynaddsubfx-vst)  # real VST 2 plug-ins the hosting tests load
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
