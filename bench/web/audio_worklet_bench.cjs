// The audio worklet's module (tessarix-audio.wasm) outside a browser, under Node: its time per 128-frame quantum
// with six voices sounding, and per play (the clip's copy and its decoder opened on the audio thread). Usage:
//   node bench/web/audio_worklet_bench.cjs build/web/page assets
const fs = require('fs');
const page = process.argv[2];
const assets = process.argv[3];
const mixerModule = new WebAssembly.Module(fs.readFileSync(page + '/tessarix-audio.wasm'));
const instance = new WebAssembly.Instance(mixerModule, {wasi_snapshot_preview1: {proc_exit: (s) => { throw new Error('exit ' + s); }}});
const e = instance.exports;
e._initialize();
const mixer = e.tessarix_worklet_create(48000);
const bytes = new Uint8Array(e.memory.buffer);
for (let i = 1; i <= 6; ++i) {
  const clip = fs.readFileSync(`${assets}/sound_${i}.ogg`);
  const at = e.tessarix_worklet_clip_buffer(mixer, clip.length);
  new Uint8Array(e.memory.buffer).set(clip, at);
  if (e.tessarix_worklet_add_clip(mixer) !== 0) throw new Error('clip ' + i + ' did not load');
}
const now = () => Number(process.hrtime.bigint()) / 1e6;
// Plays: each timed alone, a quantum rendered between them so the mixer takes it.
const playTimes = [];
for (let i = 0; i < 600; ++i) {
  const t = now();
  e.tessarix_worklet_play(mixer, i % 6, 0, 1.0);
  playTimes.push(now() - t);
  e.tessarix_worklet_render(mixer, 128);
}
// Six looping voices, quanta timed in runs of 375 (1 s of sound).
for (let i = 0; i < 6; ++i) e.tessarix_worklet_play(mixer, i, 1, 1.0);
for (let i = 0; i < 10; ++i) e.tessarix_worklet_render(mixer, 128);
const quantum = [];
for (let run = 0; run < 20; ++run) {
  const t = now();
  for (let q = 0; q < 375; ++q) e.tessarix_worklet_render(mixer, 128);
  quantum.push((now() - t) / 375);
}
const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const max = (v) => Math.max(...v);
console.log(JSON.stringify({play_ms_median: median(playTimes), play_ms_max: max(playTimes),
                            quantum_ms_median: median(quantum), quantum_ms_max: max(quantum),
                            quantum_budget_ms: 128 / 48, times_real_time: (128 / 48) / median(quantum)}));
