// Gives the built page its version, run by the build once every other file of the page is made:
//     node stamp_page.cjs PAGE-DIR INDEX WORKER FILE...
// The version is a hash of the FILEs in PAGE-DIR (their names and SHA-256), of the page INDEX before stamping and
// of the service worker's code WORKER, so that any change to any of them makes a new version. It is written into
// the page, where INDEX has %TESSARIX_PAGE_VERSION%, as PAGE-DIR/index.html; and into the service worker as
// PAGE-DIR/tessarix-sw.js, with each file's SHA-256 (index.html, which a host may add to, is told by its version
// instead). The page is sent without its comments and indentation: every byte of it comes before the first frame.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// Comments of HTML, CSS and whole-line JavaScript ones, and each line's indentation. The page's scripts hold no
// string in which these could appear.
function stripped(page) {
  return page.replace(/<!--[\s\S]*?-->/g, '').replace(/\/\*[\s\S]*?\*\//g, '').replace(/^[ \t]*\/\/.*\n/gm, '')
             .replace(/^[ \t]+/gm, '').replace(/\n{2,}/g, '\n');
}

function main() {
  const [folder, index, worker, ...files] = process.argv.slice(2);
  if (!folder || !index || !worker || files.length === 0) {
    throw new Error('usage: node stamp_page.cjs PAGE-DIR INDEX WORKER FILE...');
  }
  const page = fs.readFileSync(index, 'utf8');
  const code = fs.readFileSync(worker, 'utf8');
  const digests = Object.fromEntries(files.map((name) => [name, sha256(fs.readFileSync(path.join(folder, name)))]));
  const listing = Object.entries(digests).map(([name, digest]) => `${name} ${digest}\n`).join('') +
                  `index.html ${sha256(page)}\ntessarix-sw.js ${sha256(code)}\n`;
  const version = sha256(listing).slice(0, 16);
  fs.writeFileSync(path.join(folder, 'index.html'), stripped(page).replaceAll('%TESSARIX_PAGE_VERSION%', version));
  const list = JSON.stringify({'index.html': null, ...digests}, null, 2);
  fs.writeFileSync(path.join(folder, 'tessarix-sw.js'),
                   code.replaceAll('%TESSARIX_PAGE_VERSION%', version).replace('%TESSARIX_PAGE_FILES%', list));
}

main();
