// The page's icons for a phone's home screen and an installed app, drawn from the game's own icon
// (assets/icon/tessarix.svg): run by the build as
//     node make_page_icons.cjs ICON.svg OUTPUT-DIR
// it writes icon-192.png and icon-512.png (the icon as it is) and icon-maskable-512.png (the board small enough
// that its corners stay inside the safe zone a launcher's mask never cuts, the middle circle of 80 % of the
// icon's width, on the icon's grey to the edges). The icon is the
// board as the game draws it: axis-aligned rectangles of flat colour, which is all this reads of the SVG; each
// pixel takes the colours by the share of it they cover, so the edges are smooth. The same SVG gives the same
// bytes on every run. Node's standard library only.
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

function attribute(element, name, fallback) {
  const found = new RegExp(`\\s${name}="([^"]*)"`).exec(element);
  if (found) return found[1];
  if (fallback === undefined) throw new Error(`a <rect> without ${name}: ${element}`);
  return fallback;
}

function colour(text) {
  const hex = /^#([0-9a-fA-F]{6})$/.exec(text);
  if (!hex) throw new Error(`a fill that is not #rrggbb: ${text}`);
  const value = parseInt(hex[1], 16);
  return [value >> 16, (value >> 8) & 255, value & 255];
}

function readIcon(file) {
  const svg = fs.readFileSync(file, 'utf8');
  const viewBox = /viewBox="([^"]+)"/.exec(svg);
  if (!viewBox) throw new Error(`${file} has no viewBox`);
  const [, , width, height] = viewBox[1].trim().split(/\s+/).map(Number);
  if (width !== height) throw new Error(`${file} is not square`);
  const rects = [...svg.matchAll(/<rect\b[^>]*>/g)].map(([element]) => ({
    x: Number(attribute(element, 'x', '0')), y: Number(attribute(element, 'y', '0')),
    width: Number(attribute(element, 'width')), height: Number(attribute(element, 'height')),
    fill: colour(attribute(element, 'fill')),
  }));
  if (rects.length === 0) throw new Error(`${file} draws nothing`);
  return {side: width, rects};
}

// How much of the pixel span [from, from + 1) the span [start, end) covers.
function overlap(from, start, end) {
  return Math.max(0, Math.min(from + 1, end) - Math.max(from, start));
}

// The icon drawn `size` pixels across, its board scaled by `inset` about the middle, on `background`.
function draw(icon, size, inset, background) {
  const pixels = new Float64Array(size * size * 3);
  for (let i = 0; i < size * size; ++i) pixels.set(background, i * 3);
  const scale = (size * inset) / icon.side;
  const offset = (size * (1 - inset)) / 2;
  for (const rect of icon.rects) {
    const left = offset + rect.x * scale;
    const top = offset + rect.y * scale;
    const right = left + rect.width * scale;
    const bottom = top + rect.height * scale;
    for (let y = Math.max(0, Math.floor(top)); y < Math.min(size, Math.ceil(bottom)); ++y) {
      const down = overlap(y, top, bottom);
      for (let x = Math.max(0, Math.floor(left)); x < Math.min(size, Math.ceil(right)); ++x) {
        const share = down * overlap(x, left, right);
        const at = (y * size + x) * 3;
        for (let c = 0; c < 3; ++c) pixels[at + c] += (rect.fill[c] - pixels[at + c]) * share;
      }
    }
  }
  return pixels;
}

const crcTable = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const check = Buffer.alloc(4);
  check.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, check]);
}

// An 8-bit RGB PNG, each row unfiltered.
function png(pixels, size) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc(size * (1 + size * 3));
  for (let y = 0; y < size; ++y) {
    const row = y * (1 + size * 3);
    for (let i = 0; i < size * 3; ++i) rows[row + 1 + i] = Math.round(pixels[y * size * 3 + i]);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                        chunk('IDAT', zlib.deflateSync(rows, {level: 9})), chunk('IEND', Buffer.alloc(0))]);
}

function main() {
  const [source, folder] = process.argv.slice(2);
  if (!source || !folder) throw new Error('usage: node make_page_icons.cjs ICON.svg OUTPUT-DIR');
  const icon = readIcon(source);
  // The icon's own background, its first and largest rectangle, fills the maskable icon's edges.
  const grey = icon.rects[0].fill;
  // The board's diagonal at most the safe circle's diameter: 0.8 / sqrt(2) of the width, a little under.
  const icons = [['icon-192.png', 192, 1], ['icon-512.png', 512, 1], ['icon-maskable-512.png', 512, 0.56]];
  for (const [name, size, inset] of icons) {
    fs.writeFileSync(path.join(folder, name), png(draw(icon, size, inset, grey), size));
  }
}

main();
