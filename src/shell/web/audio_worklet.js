// The page's audio thread (tessarix-audio-worklet.js): an AudioWorkletProcessor that runs the game's mixer, a wasm
// module of its own (tessarix-audio.wasm, compiled on the page's thread and handed over with the clips), once per
// 128-frame quantum. The page's thread only posts loads and plays through the node's port; the processor never
// waits for it.
class TessarixMixer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const {module, clips} = options.processorOptions;
    // The one call the module makes out: its C library's exit, reached only when the mixer aborts.
    const wasi = {proc_exit: (status) => { throw new Error(`the audio module stopped (${status})`); }};
    const instance = new WebAssembly.Instance(module, {wasi_snapshot_preview1: wasi});
    this.calls = instance.exports;
    this.calls._initialize();
    // The memory never grows, so one view of it serves every quantum.
    this.heap = new Float32Array(this.calls.memory.buffer);
    this.bytes = new Uint8Array(this.calls.memory.buffer);
    this.mixer = this.calls.tessarix_worklet_create(sampleRate);
    for (const clip of clips) this.addClip(clip);
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.clip) this.addClip(message.clip);
      else if (message.unheard !== undefined) this.mixUnheard(message.unheard);
      else this.calls.tessarix_worklet_play(this.mixer, message.play, message.looping ? 1 : 0, message.volume);
    };
  }

  addClip(clip) {
    const at = this.calls.tessarix_worklet_clip_buffer(this.mixer, clip.length);
    this.bytes.set(clip, at);
    this.calls.tessarix_worklet_add_clip(this.mixer);
  }

  // What would have sounded while the context did not run, mixed and thrown away: a hit made then is not heard
  // long after it.
  mixUnheard(seconds) {
    for (let left = Math.round(seconds * sampleRate); left > 0; left -= 4096) {
      this.calls.tessarix_worklet_render(this.mixer, Math.min(left, 4096));
    }
  }

  process(inputs, outputs) {
    const output = outputs[0];
    const frames = output[0].length;
    const first = this.calls.tessarix_worklet_render(this.mixer, frames) >> 2;
    for (let channel = 0; channel < output.length; ++channel) {
      const data = output[channel];
      for (let i = 0; i < frames; ++i) data[i] = this.heap[first + 2 * i + (channel & 1)];
    }
    return true;
  }
}

registerProcessor('tessarix-mixer', TessarixMixer);
