// Watches a page from outside for the browser benchmarks (bench/web/web_bench.py): its animation frames, the board
// it hands WebGL, presses, its sound node's pulls and, when asked, what reaches the audio destination.
(function () {
  'use strict';
  if (self.__tessarixBench) return;
  // tap: route the sound through the tap; sums: also report, quantum by quantum, what reached the destination
  // (for the dropouts); boards: read the board of every frame (false: only the last frame's, when
  // asked, so that the reading costs the page's frames nothing).
  const config = Object.assign({tap: false, sums: false, boards: true}, self.__tessarixBenchConfig || {});
  const now = () => performance.now();

  // Records since the benchmark last took them; the benchmark polls, so nothing grows over a long run.
  let records = {frames: [], presses: [], pulls: [], sounds: [], sums: [], errors: []};
  const state = {
    firstBoard: null,    // end of the first animation frame callback that drew the board (the game)
    firstClear: null,    // end of the first one that cleared (the baseline draws nothing else)
    afterFirst: null,    // the time of the animation frame after that: the first frame has been handed on
    board: null,         // the last frame's 16 cells: 'L' lit, 'D' dark, 'W' wrong, by column then row
    rects: null,         // their rectangles in drawable pixels, [x0, y0, x1, y1] each
    contexts: [],        // every AudioContext the page made, for the benchmark's questions
    nodes: [],           // every ScriptProcessorNode's size
  };
  let frame = null;      // the frame being run: what it drew
  // When the steps of a page's start happened, in ms since the navigation started.
  const marks = {};
  const mark = (name) => { if (!(name in marks)) marks[name] = now(); };

  // ---- The start: the WebAssembly module ready, the WebGL context made.
  for (const name of ['instantiateStreaming', 'instantiate']) {
    const instantiate = WebAssembly[name];
    WebAssembly[name] = function () {
      mark('instantiateCalled');
      return instantiate.apply(this, arguments).then((result) => { mark('instantiated'); return result; });
    };
  }
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function () {
    const context = getContext.apply(this, arguments);
    if (context) mark('contextCreated');
    return context;
  };

  // Every wrapper below hands the call on unchanged, so the page draws and plays what it would without them.

  // ---- Animation frames: the time of each callback and what it drew. The callback runs unchanged inside.
  const requestFrame = self.requestAnimationFrame;
  self.requestAnimationFrame = function (callback) {
    return requestFrame.call(self, function (timestamp) {
      const start = now();
      mark('firstFrameStart');
      if (state.afterFirst === null && (state.firstBoard !== null || state.firstClear !== null)) {
        state.afterFirst = timestamp;
      }
      frame = {drew: false, cleared: false, board: null};
      try {
        return callback(timestamp);
      } finally {
        const end = now();
        if (frame.board !== null) state.board = frame.board;
        const boardDrawn = config.boards ? frame.board !== null : lastCellsKept;
        if (frame.drew && boardDrawn && state.firstBoard === null) state.firstBoard = end;
        if (frame.cleared && state.firstClear === null) state.firstClear = end;
        records.frames.push([timestamp, start, end, frame.drew ? 1 : 0, frame.board]);
        frame = null;
      }
    });
  };

  // ---- WebGL: which frames cleared and drew, and the board as its vertices say. The game draws the 16 cells
  // first, column by column, as quads of 4 vertices (x, y, u, v as floats, then RGBA bytes: 20 bytes each).
  const VERTEX_BYTES = 20;
  const ARRAY_BUFFER = 0x8892;
  const lastCells = new Uint8Array(64 * VERTEX_BYTES);
  let lastCellsKept = false;
  function readBoard(bytes, offset, length) {
    if (length < 64 * VERTEX_BYTES) return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset + offset, 64 * VERTEX_BYTES);
    let cells = '';
    const rects = [];
    for (let cell = 0; cell < 16; ++cell) {
      let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
      for (let corner = 0; corner < 4; ++corner) {
        const at = (cell * 4 + corner) * VERTEX_BYTES;
        const x = view.getFloat32(at, true);
        const y = view.getFloat32(at + 4, true);
        x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
      }
      const at = cell * 4 * VERTEX_BYTES + 16;
      const r = view.getUint8(at), g = view.getUint8(at + 1), b = view.getUint8(at + 2);
      cells += r === 255 && g === 255 && b === 255 ? 'L' : r === 0 && g === 0 && b === 0 ? 'D' : 'W';
      rects.push([x0, y0, x1, y1]);
    }
    // Column by column: cell c * 4 + r sits right of c - 1 and under r - 1, all the same size.
    const side = rects[0][2] - rects[0][0];
    for (let cell = 0; cell < 16; ++cell) {
      const [x0, y0, x1, y1] = rects[cell];
      const column = Math.floor(cell / 4), row = cell % 4;
      if (Math.abs(x1 - x0 - side) > 0.01 || Math.abs(y1 - y0 - side) > 0.01) return null;
      if (column > 0 && !(x0 > rects[cell - 4][0])) return null;
      if (row > 0 && !(y0 > rects[cell - 1][1])) return null;
    }
    if (!state.rects || JSON.stringify(state.rects) !== JSON.stringify(rects)) state.rects = rects;
    return cells;
  }
  for (const Context of [self.WebGL2RenderingContext, self.WebGLRenderingContext]) {
    if (!Context) continue;
    const proto = Context.prototype;
    const bufferData = proto.bufferData;
    proto.bufferData = function (target, source, usage, offset, length) {
      if (frame && target === ARRAY_BUFFER && source && ArrayBuffer.isView(source) && arguments.length >= 5) {
        const start = offset * source.BYTES_PER_ELEMENT;
        const bytes = length * source.BYTES_PER_ELEMENT;
        try {
          if (config.boards) {
            frame.board = readBoard(source, start, bytes);
          } else if (bytes >= lastCells.length) {
            const base = source.byteOffset + start;
            lastCells.set(new Uint8Array(source.buffer, base, lastCells.length));
            lastCellsKept = true;
          }
        } catch (error) {
          records.errors.push(String(error));
        }
      }
      return bufferData.apply(this, arguments);
    };
    for (const name of ['drawElements', 'drawArrays']) {
      const draw = proto[name];
      proto[name] = function () {
        if (frame) frame.drew = true;
        return draw.apply(this, arguments);
      };
    }
    const clear = proto.clear;
    proto.clear = function () {
      if (frame) frame.cleared = true;
      return clear.apply(this, arguments);
    };
  }

  // ---- Presses: the time the browser gave each (event.timeStamp, the input's own time) and when the page
  // saw it. A passive listener on the window, ahead of the page's own: it takes nothing from them.
  self.addEventListener('mousedown', (event) => {
    records.presses.push([event.timeStamp, now(), event.clientX, event.clientY]);
  }, {capture: true, passive: true});

  // ---- Sound: each pull of a ScriptProcessorNode, with the context's time around it and where in the
  // buffer the first sample that is not zero lies (-1: silent).
  const AudioContextClass = self.AudioContext;
  function contextOf(node) {
    const context = node.context;
    if (!state.contexts.includes(context)) state.contexts.push(context);
    return context;
  }
  const handlerOf = new WeakMap();
  const onaudioprocess = Object.getOwnPropertyDescriptor(ScriptProcessorNode.prototype, 'onaudioprocess');
  Object.defineProperty(ScriptProcessorNode.prototype, 'onaudioprocess', {
    configurable: true,
    enumerable: onaudioprocess.enumerable,
    get() { return handlerOf.has(this) ? handlerOf.get(this) : onaudioprocess.get.call(this); },
    set(handler) {
      handlerOf.set(this, handler);
      if (typeof handler !== 'function') {
        onaudioprocess.set.call(this, handler);
        return;
      }
      const node = this;
      const context = contextOf(node);
      state.nodes.push(node.bufferSize);
      mark('soundNode');
      onaudioprocess.set.call(this, function (event) {
        const entered = now();
        const frameIn = Math.round(context.currentTime * context.sampleRate);
        try {
          return handler.call(this, event);
        } finally {
          const left = now();
          const frameOut = Math.round(context.currentTime * context.sampleRate);
          const output = event.outputBuffer;
          let first = -1;
          for (let channel = 0; channel < output.numberOfChannels; ++channel) {
            const data = output.getChannelData(channel);
            const end = first < 0 ? data.length : first;
            for (let i = 0; i < end; ++i) {
              if (data[i] !== 0) { first = i; break; }
            }
          }
          const pull = [frameIn, frameOut, Math.round(event.playbackTime * context.sampleRate), entered, left, first,
                        output.length];
          records.pulls.push(pull);
        }
      });
    },
  });

  // ---- The tap: a connection to a context's destination goes through a gain of 1 and, once its module has
  // loaded, an AudioWorklet that passes every sample through and reports, in the context's frames, the first
  // sounding sample after 50 ms of exact zeros and the start of each such quiet.
  const TAP_SOURCE = `
    class TessarixTap extends AudioWorkletProcessor {
      constructor() { super(); this.zeros = Infinity; this.sums = []; this.tails = []; this.sumsFrom = -1; }
      process(inputs, outputs) {
        const input = inputs[0];
        const output = outputs[0];
        for (let channel = 0; channel < output.length; ++channel) {
          if (input[channel]) output[channel].set(input[channel]); else output[channel].fill(0);
        }
        if (${config.sums}) {
          // Each quantum's sum, and the loudest of its last 16 frames (a sound that stops there stops mid-way),
          // sent in runs of 32 contiguous quanta.
          if (this.sumsFrom + this.sums.length * 128 !== currentFrame || this.sums.length === 32) {
            if (this.sums.length) this.port.postMessage(['sums', this.sumsFrom, this.sums, this.tails]);
            this.sums = [];
            this.tails = [];
            this.sumsFrom = currentFrame;
          }
          let sum = 0;
          let tail = 0;
          for (let channel = 0; channel < output.length; ++channel) {
            const data = input[channel];
            if (!data) continue;
            for (let i = 0; i < data.length; ++i) sum += Math.abs(data[i]);
            for (let i = data.length - 16; i < data.length; ++i) tail = Math.max(tail, Math.abs(data[i]));
          }
          this.sums.push(sum);
          this.tails.push(tail);
        }
        const frames = output[0] ? output[0].length : 128;
        for (let i = 0; i < frames; ++i) {
          let sounding = false;
          for (let channel = 0; channel < input.length; ++channel) if (input[channel][i] !== 0) sounding = true;
          if (sounding) {
            if (this.zeros >= ${48000 * 0.05}) this.port.postMessage(['sound', currentFrame + i]);
            this.zeros = 0;
          } else if (++this.zeros === ${48000 * 0.05}) {
            this.port.postMessage(['quiet', currentFrame + i + 1 - this.zeros]);
          }
        }
        return true;
      }
    }
    registerProcessor('tessarix-tap', TessarixTap);`;
  const connect = AudioNode.prototype.connect;
  const disconnect = AudioNode.prototype.disconnect;
  // The tap's own ways into AudioWorklet, kept before a script put in after the observer (one that stands for a
  // browser without AudioWorklet) takes them from the page.
  const WorkletNode = self.AudioWorkletNode;
  const workletOf = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, 'audioWorklet').get;
  const taps = new Map();
  function tapFor(context) {
    if (taps.has(context)) return taps.get(context);
    const entry = new GainNode(context, {gain: 1});
    connect.call(entry, context.destination);
    const url = URL.createObjectURL(new Blob([TAP_SOURCE], {type: 'text/javascript'}));
    const tap = {entry, ready: false};
    workletOf.call(context).addModule(url).then(() => {
      const worklet = new WorkletNode(context, 'tessarix-tap', {outputChannelCount: [2]});
      worklet.port.onmessage = (message) => {
        if (message.data[0] === 'sums') records.sums.push(message.data.slice(1));
        else records.sounds.push([message.data[0], message.data[1], now()]);
      };
      connect.call(worklet, context.destination);
      connect.call(entry, worklet);
      disconnect.call(entry, context.destination);
      tap.ready = true;
    }).catch((error) => records.errors.push('tap: ' + error));
    taps.set(context, tap);
    return tap;
  }
  AudioNode.prototype.connect = function (destination, ...rest) {
    // Whatever the page connects to its speakers names its context (a script node's pull names it too).
    if (destination instanceof AudioDestinationNode) contextOf(this);
    if (config.tap && destination instanceof AudioDestinationNode) {
      connect.call(this, tapFor(destination.context).entry, ...rest);
      return destination;
    }
    return connect.call(this, destination, ...rest);
  };

  // ---- What the benchmark asks.
  self.__tessarixBench = {
    config,
    state,
    marks,
    take() {
      const taken = records;
      records = {frames: [], presses: [], pulls: [], sounds: [], sums: [], errors: []};
      return taken;
    },
    // The clock of the first context's output: context frames against performance.now(), and its latencies.
    audioClock() {
      const context = state.contexts[0];
      if (!context) return null;
      const stamp = context.getOutputTimestamp();
      return {state: context.state, sampleRate: context.sampleRate,
              currentFrame: context.currentTime * context.sampleRate,
              contextTime: stamp.contextTime, performanceTime: stamp.performanceTime, now: now(),
              baseLatency: context.baseLatency, outputLatency: context.outputLatency,
              tapReady: taps.has(context) ? taps.get(context).ready : false};
    },
    // The board as the last frame drew it and where the canvas lies, for the benchmark to aim at a cell.
    aim() {
      if (!config.boards && lastCellsKept) state.board = readBoard(lastCells, 0, lastCells.length);
      const canvas = document.querySelector('canvas');
      const box = canvas.getBoundingClientRect();
      return {board: state.board, rects: state.rects, box: [box.left, box.top, box.width, box.height],
              pixels: [canvas.width, canvas.height], css: [canvas.style.width, canvas.style.height]};
    },
  };
})();
