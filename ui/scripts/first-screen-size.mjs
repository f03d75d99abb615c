// Prints what the page loads before any lazy chunk, brotli-compressed as the program embeds it:
// the page, its stylesheets and every script reachable from its module script through static
// imports. Dynamic imports (the PDF viewer, the review stage) are listed apart.
//   node ui/scripts/first-screen-size.mjs [DIST]   (default: ui/dist)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const dist = path.resolve(process.argv[2] ?? path.join(import.meta.dirname, '../dist'));
const brotliSize = (file) =>
  zlib.brotliCompressSync(fs.readFileSync(file), { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const onDisk = (url) => path.join(dist, url.replace(/^\//, ''));

const page = fs.readFileSync(path.join(dist, 'index.html'), 'utf8');
const entries = [...page.matchAll(/<script[^>]+src="([^"]+)"/g), ...page.matchAll(/<link[^>]+rel="modulepreload"[^>]+href="([^"]+)"/g)].map((m) => m[1]);
const styles = [...page.matchAll(/<link[^>]+rel="stylesheet"[^>]+href="([^"]+)"/g)].map((m) => m[1]);

const staticScripts = new Set();
const lazyScripts = new Set();
const visit = (url) => {
  if (staticScripts.has(url)) return;
  staticScripts.add(url);
  const text = fs.readFileSync(onDisk(url), 'utf8');
  const folder = path.posix.dirname(url);
  for (const [, specifier] of text.matchAll(/(?:^|[;}\s])import\s*(?:[^"'()]*?from\s*)?["'](\.{1,2}\/[^"']+)["']/g)) {
    visit(path.posix.join(folder, specifier));
  }
  for (const [, specifier] of text.matchAll(/import\(\s*["'`](\.{1,2}\/[^"'`]+\.js)["'`]\s*\)/g)) {
    lazyScripts.add(path.posix.join(folder, specifier));
  }
};
entries.forEach(visit);

const sum = (urls) => [...urls].reduce((total, url) => total + brotliSize(onDisk(url)), 0);
const kb = (bytes) => `${(bytes / 1000).toFixed(1)} KB`;
const scripts = sum(staticScripts);
console.log(`first screen scripts (${staticScripts.size}): ${kb(scripts)} brotli`);
for (const url of staticScripts) console.log(`  ${url}  ${kb(brotliSize(onDisk(url)))}`);
console.log(`first screen page + stylesheets: ${kb(brotliSize(path.join(dist, 'index.html')) + sum(styles))} brotli`);
console.log(`loaded later (${[...lazyScripts].filter((url) => !staticScripts.has(url)).length} scripts):`);
for (const url of lazyScripts) if (!staticScripts.has(url)) console.log(`  ${url}  ${kb(brotliSize(onDisk(url)))}`);
