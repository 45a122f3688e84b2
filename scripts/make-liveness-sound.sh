#!/bin/sh
# Makes the liveness screen's chime Vivacore/Resources/mv_v_sound.wav: a soft two-note (C6 then G6)
# bell of 0.5 s, 16-bit mono at 22050 Hz. Needs sox.
set -e
cd "$(dirname "$0")/.."
out=Vivacore/Resources/mv_v_sound.wav
sox -n -r 22050 -b 16 -c 1 /tmp/mv-chime-a.wav synth 0.5 sine 1046.5 fade q 0.005 0.5 0.45 gain -9
sox -n -r 22050 -b 16 -c 1 /tmp/mv-chime-b.wav synth 0.38 sine 1568 fade q 0.005 0.38 0.33 gain -11 pad 0.12
sox -m /tmp/mv-chime-a.wav /tmp/mv-chime-b.wav "$out" gain -n -4
rm -f /tmp/mv-chime-a.wav /tmp/mv-chime-b.wav
