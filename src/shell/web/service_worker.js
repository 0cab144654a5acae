// The page's service worker (tessarix-sw.js, beside index.html): keeps one version of the game whole, so that a
// player who has been here once plays with no network, and an update never pairs files of two versions. The build
// writes in its version (a hash of the page's files) and each file's SHA-256 (none for index.html).
//
// The page asks for its files by version (tessarix.js?v=VERSION...), so a browser's cache cannot mix versions
// either. The worker caches every file of its version in a cache of that name when it installs, each checked
// against its hash (a server caught half-way through an update fails the install, which the browser tries again
// later); answers a file of a version it holds from that version's cache; and takes the page itself from the
// network first, so the first visit after an update plays the new version, falling back to its own copy when
// there is no network. It waits to take over until no page of the old version is open (the old page's files stay
// in their cache until then), and then drops the caches of other versions.
'use strict';
const VERSION = '%TESSARIX_PAGE_VERSION%';
const FILES = %TESSARIX_PAGE_FILES%;
const PREFIX = 'tessarix-';
const CACHE = PREFIX + VERSION;
// How long the page itself may take from the network before this version's copy is shown instead.
const NETWORK_WAIT_MS = 4000;

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// A file of this version, or an error. The page itself is told by the version it names (a host may add to an HTML
// page, a script of its own); every other file by its hash.
async function fetchChecked(name) {
  const response = await fetch(new URL(name, self.registration.scope), {cache: 'no-cache'});
  if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
  const body = await response.clone().arrayBuffer();
  const ours = FILES[name] === null ? new TextDecoder().decode(body).includes(`data-version="${VERSION}"`)
                                    : hex(await crypto.subtle.digest('SHA-256', body)) === FILES[name];
  if (!ours) throw new Error(`${name} is not the file of version ${VERSION}`);
  return response;
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const responses = await Promise.all(Object.keys(FILES).map(async (name) => [name, await fetchChecked(name)]));
    const cache = await caches.open(CACHE);
    await Promise.all(responses.map(([name, response]) => cache.put(name, response)));
  })().catch(async (error) => {
    await caches.delete(CACHE);
    throw error;
  }));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
    }
  })());
});

// The page file a request asks for, by its name in the page's folder; null for anything else.
function pageFile(url) {
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return null;
  const name = url.pathname.slice(scope.pathname.length) || 'index.html';
  return Object.prototype.hasOwnProperty.call(FILES, name) ? name : null;
}

async function fromCache(version, name) {
  if (!(await caches.has(PREFIX + version))) return undefined;
  return (await caches.open(PREFIX + version)).match(name);
}

async function page(request) {
  try {
    const response = await Promise.race([
      // By its address: a navigation's own request cannot be given another cache mode, and the browser's cache
      // must not answer for the server here.
      fetch(request.url, {cache: 'no-cache', credentials: 'same-origin'}),
      new Promise((_, reject) => setTimeout(() => reject(new Error('the network is slow')), NETWORK_WAIT_MS)),
    ]);
    if (response.ok) return response;
  } catch (error) {
    // No network, or too slow: this version's copy.
  }
  return (await fromCache(VERSION, 'index.html')) || fetch(request);
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const name = pageFile(url);
  if (name === null) return;
  if (request.mode === 'navigate') {
    event.respondWith(page(request));
    return;
  }
  const version = url.searchParams.get('v') || VERSION;
  event.respondWith(fromCache(version, name).then((cached) => cached || fetch(request)));
});
