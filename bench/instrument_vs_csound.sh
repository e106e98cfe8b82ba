#!/usr/bin/env bash
# Renders the 16-voice subtractive instrument benchmark's notes with our engine and with an equivalent
# Csound orchestra, and prints both CPU times side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v csound >/dev/null; then
  echo "installing csound"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends csound >/dev/null
fi
BUILD_DIR=${BUILD_DIR:-build} scripts/build.sh >/dev/null
bin=${BUILD_DIR:-build}/bench/instrument_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --score "$work/notes.txt"
{
  cat <<'ORC'
<CsoundSynthesizer>
<CsOptions>
-d -m0 -W
</CsOptions>
<CsInstruments>
sr = 44100
ksmps = 32
nchnls = 1
0dbfs = 1
instr 1
  ifreq = cpsmidinn(p4)
  aamp madsr 0.01, 0.3, 0.7, 0.3
  kf madsr 0.01, 0.4, 0.4, 0.3
  a1 vco2 0.3, ifreq
  a2 vco2 0.3, ifreq, 2, 0.5
  alow, ahigh, aband svfilter a1 + a2, 200 + kf * 4000, 3
  out alow * aamp * 0.2
endin
</CsInstruments>
<CsScore>
ORC
  awk '{ printf "i1 %s %s %s\n", $1, $2, $3 }' "$work/notes.txt"
  echo "e 30"
  echo "</CsScore>"
  echo "</CsoundSynthesizer>"
} >"$work/instrument.csd"

factor=$("$bin" --benchmark_format=csv 2>/dev/null | awk -F, '/SubtractiveInstrument16Voices/ { print $NF }')
TIMEFORMAT='%U'
theirs=$( { time csound -o "$work/out.wav" "$work/instrument.csd" >/dev/null 2>&1; } 2>&1 )
echo "30 s of audio, 16 voices, 44.1 kHz"
printf '%-10s %12s\n' "engine" "CPU seconds"
printf '%-10s %12.3f\n' "patchoria" "$(awk -v f="$factor" 'BEGIN { print 30 / f }')"
printf '%-10s %12.3f\n' "csound" "$theirs"
