// Records what the page plays, put in before the page's own scripts run: every connection to an audio
// destination goes through a node that passes the sound on untouched and keeps a copy ("played"), and what
// the page's script node hands to the browser is kept as well ("handed").
(() => {
  "use strict";
  // Audible: louder than any clip's first frame. The game's mixer writes exact zeros when nothing plays.
  const AUDIBLE = 1e-4;
  // gestures: when the player pressed anything (performance.now()); runningAt: when the page's audio first ran.
  const tap = {contexts: [], connections: 0, ready: false, failure: null, gestures: [], runningAt: null, scriptNodes: 0,
               played: {chunks: [], frames: 0, lastAudible: -1}, handed: {chunks: [], frames: 0, lastAudible: -1}};
  function keep(stream, chunk) {
    for (let i = 0; i < chunk.length; ++i)
      if (Math.abs(chunk[i]) > AUDIBLE) stream.lastAudible = stream.frames + (i >> 1);
    stream.chunks.push(chunk);
    stream.frames += chunk.length / 2;
  }
  Object.defineProperty(window, "__tessarixAudioTap", {value: tap});

  for (const type of ["pointerdown", "keydown", "touchstart"]) {
    addEventListener(type, (event) => { if (event.isTrusted) tap.gestures.push(performance.now()); }, true);
  }

  // The tap's own ways into AudioWorklet, kept before anything else on the page (a test's script that takes
  // AudioWorklet away, to stand for a browser without it) can touch them.
  const WorkletNode = window.AudioWorkletNode;
  const workletOf = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, "audioWorklet").get;
  // The page's own worklet nodes: their processors' names, and the nodes by name.
  tap.worklets = [];
  const workletNodes = new Map();
  window.AudioWorkletNode = new Proxy(WorkletNode, {
    construct(target, args, newTarget) {
      tap.worklets.push(args[1]);
      const node = Reflect.construct(target, args, newTarget);
      workletNodes.set(args[1], node);
      return node;
    },
  });
  // Messages for a page's processor, through its node's port as the page posts them: the game's plays, for
  // clips the test chooses where the game would choose at random.
  tap.post = (name, messages) => {
    const node = workletNodes.get(name);
    if (!node) return false;
    for (const message of messages) node.port.postMessage(message);
    return true;
  };

  // The contexts the page makes, to read their rate and state as the page left them, and when they first ran.
  window.AudioContext = new Proxy(window.AudioContext, {
    construct(target, args, newTarget) {
      const context = Reflect.construct(target, args, newTarget);
      tap.contexts.push(context);
      context.addEventListener("statechange", () => {
        if (context.state === "running" && tap.runningAt === null) tap.runningAt = performance.now();
      });
      return context;
    },
  });

  // The recorder runs on the audio thread itself, so what it keeps is what was played, frame for frame,
  // however busy the page's own thread is. It posts interleaved stereo in blocks.
  const recorderSource = `
    registerProcessor("tessarix-audio-tap", class extends AudioWorkletProcessor {
      constructor() { super(); this.block = new Float32Array(2048); this.filled = 0; }
      process(inputs, outputs) {
        const input = inputs[0];
        const output = outputs[0];
        const frames = output[0].length;
        for (let channel = 0; channel < output.length; ++channel)
          if (input.length > channel) output[channel].set(input[channel]); else output[channel].fill(0);
        for (let frame = 0; frame < frames; ++frame) {
          this.block[this.filled++] = input.length > 0 ? input[0][frame] : 0;
          this.block[this.filled++] = input.length > 1 ? input[1][frame] : (input.length > 0 ? input[0][frame] : 0);
          if (this.filled === this.block.length) {
            this.port.postMessage(this.block, [this.block.buffer]);
            this.block = new Float32Array(2048);
            this.filled = 0;
          }
        }
        return true;
      }
    });`;

  // What the page's own script nodes hand over, as they hand it: to tell a sound the page got wrong from one
  // the browser lost on its way out (a script node's buffer the page's thread fills too late is lost).
  const createScriptProcessor = BaseAudioContext.prototype.createScriptProcessor;
  BaseAudioContext.prototype.createScriptProcessor = function (...args) {
    const node = createScriptProcessor.apply(this, args);
    tap.scriptNodes += 1;
    let handler = null;
    node.addEventListener("audioprocess", (event) => {
      if (handler) handler.call(node, event);
      const output = event.outputBuffer;
      const left = output.getChannelData(0);
      const right = output.numberOfChannels > 1 ? output.getChannelData(1) : left;
      const chunk = new Float32Array(left.length * 2);
      for (let i = 0; i < left.length; ++i) {
        chunk[2 * i] = left[i];
        chunk[2 * i + 1] = right[i];
      }
      keep(tap.handed, chunk);
    });
    Object.defineProperty(node, "onaudioprocess", {get: () => handler, set: (value) => { handler = value; }});
    return node;
  };

  const connect = AudioNode.prototype.connect;
  const inlets = new Map();  // destination -> the node standing in front of it

  // Until the recorder's module has loaded, a gain of 1 stands in front of the destination; the page
  // cannot be heard before a gesture anyway, and the tests wait for `ready` before the first one.
  function inletFor(destination) {
    let inlet = inlets.get(destination);
    if (inlet) return inlet;
    const context = destination.context;
    inlet = context.createGain();
    connect.call(inlet, destination);
    inlets.set(destination, inlet);
    const url = URL.createObjectURL(new Blob([recorderSource], {type: "text/javascript"}));
    workletOf.call(context).addModule(url).then(() => {
      const recorder = new WorkletNode(context, "tessarix-audio-tap", {
        numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2],
        channelCount: 2, channelCountMode: "explicit", channelInterpretation: "speakers"});
      recorder.port.onmessage = (event) => keep(tap.played, event.data);
      inlet.disconnect();
      connect.call(inlet, recorder);
      connect.call(recorder, destination);
      tap.ready = true;
    }, (error) => { tap.failure = String(error); });
    return inlet;
  }

  AudioNode.prototype.connect = function (target, ...rest) {
    if (!(target instanceof AudioDestinationNode)) return connect.call(this, target, ...rest);
    tap.connections += 1;
    connect.call(this, inletFor(target), ...rest);
    return target;
  };

  // The test reads through these, a little at a time, so that its reading does not hold up the page.
  function samplesFrom(from, count, stream) {
    const parts = [];
    let at = 0;
    for (const chunk of stream.chunks) {
      const frames = chunk.length / 2;
      if (at + frames > from && at < from + count)
        parts.push(chunk.subarray(Math.max(0, from - at) * 2, Math.min(frames, from + count - at) * 2));
      at += frames;
    }
    return parts;
  }

  // The first audible frame from `from` on, or -1.
  tap.firstAudible = (name, from) => {
    let at = from;
    for (const part of samplesFrom(from, Infinity, tap[name])) {
      for (let i = 0; i < part.length; ++i)
        if (Math.abs(part[i]) > AUDIBLE) return at + (i >> 1);
      at += part.length / 2;
    }
    return -1;
  };

  // `count` frames from `from` on, interleaved stereo float32, base64.
  tap.read = (name, from, count) => {
    let binary = "";
    for (const part of samplesFrom(from, count, tap[name])) {
      const bytes = new Uint8Array(part.buffer, part.byteOffset, part.byteLength);
      for (let i = 0; i < bytes.length; i += 0x8000)
        binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  };
})();
