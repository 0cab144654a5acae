# Scripts put in front of the page's own, for the browser tests and the benchmarks alike, that make the browser
# as some players have it: a page whose main thread is busy, a browser without AudioWorklet.

# The page's main thread as a busy page's is: 12 ms of work in every animation frame, and a 60 ms task twice a
# second. Put in after a recorder (the tests' tap, the benchmarks' observer), before the page's own scripts.
BUSY_MAIN_THREAD = """
(() => {
  const spin = (ms) => { const end = performance.now() + ms; while (performance.now() < end) {} };
  const frame = () => { spin(12); requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  setInterval(() => spin(60), 500);
})();
"""

# A browser without AudioWorklet (a page opened over plain http from another machine is no secure context and has
# none): the page sees neither the node nor the context's worklet. A recorder put in before it keeps its own ways
# in.
NO_AUDIO_WORKLET = """
delete window.AudioWorkletNode;
Object.defineProperty(BaseAudioContext.prototype, "audioWorklet", {get: () => undefined, configurable: true});
"""
