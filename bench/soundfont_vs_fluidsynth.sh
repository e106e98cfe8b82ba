#!/usr/bin/env bash
# Renders one of openmsx's General MIDI songs with TimGM6mb twice: through our "Soundfont Player"
# (bench/soundfont_bench, the engine on one core) and with FluidSynth (-F, reverb and chorus off), and
# prints both CPU times and their ratio (ours / FluidSynth). scripts/setup.sh installs the packages.
# Usage: bench/soundfont_vs_fluidsynth.sh [SONG.mid]
set -euo pipefail
cd "$(dirname "$0")/.."
song=${1:-/usr/share/games/openttd/baseset/openmsx/tttheme2.mid}
sf2=/usr/share/sounds/sf2/TimGM6mb.sf2
for need in "$song" "$sf2"; do
  [ -f "$need" ] || { echo "missing $need: run scripts/setup.sh" >&2; exit 1; }
done
command -v fluidsynth >/dev/null || { echo "fluidsynth is missing: run scripts/setup.sh" >&2; exit 1; }
BUILD_DIR=${BUILD_DIR:-build} scripts/build.sh >/dev/null
bin=${BUILD_DIR:-build}/bench/soundfont_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ours=$("$bin" --song "$song" --benchmark_filter=SoundfontSong --benchmark_format=csv 2>/dev/null |
  awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "\"cpu_seconds\"" || $i == "cpu_seconds") c = i }
           /SoundfontSong/ { print $c }')
audio=$("$bin" --song "$song" --benchmark_filter=SoundfontSong --benchmark_format=csv 2>/dev/null |
  awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "\"audio_seconds\"" || $i == "audio_seconds") c = i }
           /SoundfontSong/ { print $c }')
TIMEFORMAT='%U %S'
theirs=$( { time fluidsynth -ni -R 0 -C 0 -r 44100 -F "$work/fluidsynth.wav" "$sf2" "$song" >/dev/null 2>&1; } 2>&1 |
  awk '{ print $1 + $2 }')
printf '%s, %.1f s of audio, TimGM6mb, 44.1 kHz\n' "$(basename "$song")" "$audio"
printf '%-12s %12s\n' "renderer" "CPU seconds"
printf '%-12s %12.3f\n' "patchoria" "$ours"
printf '%-12s %12.3f\n' "fluidsynth" "$theirs"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio %.2f (patchoria / fluidsynth)\n", a / b }'
