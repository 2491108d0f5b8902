// A sprite the way a user's comes without the service: a stored token, the selected sprite's stored manifest
// and its media in the asset cache, so nothing is downloaded. Shared by the benchmarks that need one.
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { makeFolders } from '../tests/window/harness.mjs';

export const namespaceOf = (url) => url.replace(/[^A-Za-z0-9]/g, '_').slice(-48);
const CLIP_BASE = 'https://media.invalid/sprites/pip/';
export const SPRITE = {
  version: 2, assetType: 'video_sprite', defaultAction: 'idle',
  actions: { idle: { alpha: `${CLIP_BASE}idle.webm`, alphaMp4: `${CLIP_BASE}idle-stacked.mp4`, poster: `${CLIP_BASE}idle.png` } },
};
// The same sprite without its WebM clip: it shows the stacked clip, composited by WebGL. Its cache namespace comes
// from the poster's URL, so its files are seeded under that name too.
export const STACKED_SPRITE = {
  ...SPRITE,
  actions: { idle: { alphaMp4: SPRITE.actions.idle.alphaMp4, poster: SPRITE.actions.idle.poster } },
};

// Fresh program folders with the sample sprite's idle clips already in the asset cache.
export function seededFolders(mediaDir) {
  const folders = makeFolders();
  const sprites = join(folders.appData, 'sprite-cache');
  mkdirSync(sprites, { recursive: true });
  const ns = namespaceOf(SPRITE.actions.idle.alpha);
  const pip = join(mediaDir, 'sprites', 'pip');
  for (const n of [ns, namespaceOf(STACKED_SPRITE.actions.idle.poster)]) {
    copyFileSync(join(pip, 'idle-stacked.mp4'), join(sprites, `${n}_idle_smp4.mp4`));
    copyFileSync(join(pip, 'idle.webm'), join(sprites, `${n}_idle.webm`));
    copyFileSync(join(pip, 'idle.png'), join(sprites, `${n}_idle_poster.png`));
  }
  return { folders, clipPath: `sprite-cache/${ns}_idle_smp4.mp4`, webmPath: `sprite-cache/${ns}_idle.webm`,
    files: { stacked: join(pip, 'idle-stacked.mp4'), webm: join(pip, 'idle.webm') } };
}

// Page script (manifest as arguments[0]) storing the sign-in and the selected sprite: the overlay's next load
// runs from the stored copies.
export const SIGNED_IN = `const e = window.__critterpalPages.engine;
  await e.writeSecret(e.TOKEN_ACCOUNT, 'bench-token');
  await e.cacheSpriteManifest('bench', arguments[0]);
  await e.setSelectedSpriteId('bench');`;

// Runs an async page script through WebDriver with the manifest and `extra` as arguments; throws on failure.
export const runInPage = (wd, what, script, extra, manifest = SPRITE) => wd.executeAsyncScript(`const done = arguments[arguments.length - 1];
  (async () => { ${script} })().then(() => done('ok'), (e) => done('error: ' + e));`, [manifest, extra]).then((reply) => {
  if (reply !== 'ok') throw new Error(`${what}: ${reply}`);
});
