// What the page sees of asset serving: a fetch of the largest embedded script inside the page
// (scheme handler, one-call decode, headers, delivery to the web process), against reading the same
// bytes from a Blob as a Response in the same page, interleaved so both see the same load. The raw decode of the
// same asset is bench_asset_serve's "decode" figure.
// Usage: CRITTERPAL_BIN=build/test/critterpal node bench/asset-fetch.mjs
// The page clock resolves to 1 ms, so each sample is the mean of a batch of sequential fetches.
import { runInPage } from './in-page.mjs';

const BATCH = 20;
const SAMPLES = 30;

const result = await runInPage(`
  const done = arguments[arguments.length - 1];
  (async () => {
    const sources = [...document.querySelectorAll('script[src]')].map((s) => s.src);
    const sized = await Promise.all(sources.map(async (url) => ({ url, size: (await (await fetch(url)).arrayBuffer()).byteLength })));
    const { url, size } = sized.sort((a, b) => b.size - a.size)[0];
    const blob = new Blob([await (await fetch(url)).arrayBuffer()]);
    const kinds = {
      asset: async () => (await fetch(url, { cache: 'no-store' })).arrayBuffer(),
      blob: () => new Response(blob).arrayBuffer(),
    };
    const times = { asset: [], blob: [] };
    for (let s = 0; s < ${SAMPLES}; s++) {
      for (const [name, read] of Object.entries(kinds)) {
        const t0 = performance.now();
        for (let i = 0; i < ${BATCH}; i++) await read();
        times[name].push((performance.now() - t0) / ${BATCH});
      }
    }
    return { url, size, times };
  })().then(done, (e) => done({ error: String(e) }));`);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const asset = median(result.times.asset);
const blob = median(result.times.blob);
console.log(`asset: ${new URL(result.url).pathname} (${result.size} bytes decoded)`);
console.log(`page fetch, median of ${SAMPLES} batches: embedded asset ${asset.toFixed(3)} ms, Blob read ${blob.toFixed(3)} ms`);
console.log(`ratio embedded/blob (page side): ${(asset / blob).toFixed(2)}`);
