// The program's own clip reader and decoded-clip player bundled as one page script that defines `__clipKit`, for
// the baselines that decode a stacked clip the way the program does.
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const pages = fileURLToPath(new URL('../apps/pet/', import.meta.url));
const esbuild = createRequire(`${pages}package.json`)('esbuild');

export function clipKitScript() {
  const entry = `export { readMp4VideoTrack } from './src/engine/render/mp4VideoTrack';
    export { DecodedClip, webCodecsDecoders } from './src/engine/render/decodedClip';`;
  const out = esbuild.buildSync({
    stdin: { contents: entry, resolveDir: pages, loader: 'ts' },
    bundle: true, write: false, format: 'iife', globalName: '__clipKit', target: 'es2022',
  });
  return out.outputFiles[0].text;
}
