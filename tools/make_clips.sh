#!/bin/sh
# Makes the six hit sounds assets/sound_1.ogg ... sound_6.ogg: soft plucked chimes on a C major
# pentatonic scale, so any two in a row sound well together. Run by hand from anywhere:
#   tools/make_clips.sh [output-dir]        (needs sox and oggenc: Debian sox, vorbis-tools)
# The output is byte-for-byte the same on every run.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out_dir=${1:-"$here/../assets"}
rate=48000
quality=3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# -R seeds the pluck's noise so reruns give identical bytes. -D: no dither, because the encoder
# spends bits on dither noise and the clips would come out half as large again.
sx() { sox -R -D -V2 "$@"; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
# synth_mono <output> <effects...>: one float channel, so nothing clips before the final mix.
synth_mono() { out=$1; shift; sx -n -r $rate -c 1 -b 32 -e floating-point "$out" "$@"; }

# make_clip <number> <seconds> <root Hz> <left gain> <right gain> <serial>
make_clip() {
    n=$1 len=$2 root=$3 left=$4 right=$5 serial=$6

    # The string, its harmonics above 3.5 kHz cut: they sound harsh and cost most of the bits.
    synth_mono "$work/pluck.wav" synth "$len" pluck "$root" sinc -3500
    # The bell on top: octave and twelfth, each dying away faster than the string.
    synth_mono "$work/octave.wav" synth "$len" sine "$(calc "$root * 2")" fade l 0 "$len" "$len"
    synth_mono "$work/twelfth.wav" synth "$len" sine "$(calc "$root * 3")" \
        fade l 0 "$len" "$len" fade l 0 "$len" "$len"

    # The mix stays below full scale (the pluck alone peaks near it); gain -n then sets -3 dBFS.
    # A 6 ms fade-in keeps the pluck's first edge from clicking; the last 40 % fades to silence.
    # The left/right gains place each clip a little off centre so they are told apart by place too.
    sx -m -v 0.64 "$work/pluck.wav" -v 0.16 "$work/octave.wav" -v 0.08 "$work/twelfth.wav" \
        -b 16 "$work/clip.wav" \
        remix "1v$left" "1v$right" \
        fade q 0.006 "$len" "$(calc "$len * 0.4")" \
        gain -n -3

    oggenc -Q -q $quality --serial "$serial" \
        -t "Tessarix hit $n" \
        -c "ENCODER_TOOL=sox $(sox --version | sed 's/.*v//') synth, oggenc $(oggenc --version | sed 's/.* //') -q $quality" \
        -o "$out_dir/sound_$n.ogg" "$work/clip.wav"
}

#         clip seconds root Hz  left right serial        note
make_clip 1    0.83    659.255  1.00 0.85  1953660161  # E5
make_clip 2    1.18    391.995  0.90 1.00  1953660162  # G4
make_clip 3    1.03    523.251  1.00 0.90  1953660163  # C5
make_clip 4    0.91    587.330  0.85 1.00  1953660164  # D5
make_clip 5    0.62    880.000  1.00 0.80  1953660165  # A5
make_clip 6    0.79    783.991  0.80 1.00  1953660166  # G5
