// The video sprite runtime, the 3D pet renderer and their media in the real web view of the test build, with
// media from the development service: the stacked compositor's output read back, the sprite seen through the
// transparent overlay over a known desktop colour, disposal, a clip that cannot decode, a stacked clip cut short, and
// the 3D pet's scale.
// Stacked clips are decoded by the page (WebCodecs) here; the video element that plays a clip the page's decoder
// does not take is checked last, beside the WebM clip.
// The renderers are reached through the handles the pages add under WebDriver; the pages are built for port 3300.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { startDisplay, webdriver, makeFolders, tempRoot, waitFor, findWindow, colorText, artifactPath } from './harness.mjs';
import { startDevService } from '../../devservice/launch.mjs';
import { BANDS, TEST_MEDIA } from '../../devservice/catalog.mjs';

const SERVICE_PORT = 3300;
const SCREEN = { width: 1280, height: 800 };
const MONITORS = [
  { name: 'BIG', x: 0, y: 0, width: 800, height: 800 },
  { name: 'SMALL', x: 800, y: 0, width: 480, height: 480 },
];
const DESKTOP = { r: 0x33, g: 0x66, b: 0xcc };
const [CR, CG, CB] = BANDS.color;
// Premultiplied output of the compositor at the mask's bands 1, 0.5 and 0.
const PREMULTIPLIED = BANDS.alphas.map((a) => [CR * a / 255, CG * a / 255, CB * a / 255, a]);
const ON_DESKTOP = BANDS.alphas.map((a) => ({
  r: (CR * a + DESKTOP.r * (255 - a)) / 255, g: (CG * a + DESKTOP.g * (255 - a)) / 255, b: (CB * a + DESKTOP.b * (255 - a)) / 255,
}));

// Runs `body` in the page with the render handles as `R`; resolves with what it returns.
function inPage(driver, body, args = []) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const R = window.__critterpalPages.render;
    Promise.resolve().then(async () => { ${body} }).then((value) => done({ value }),
      (err) => done({ error: String(err), stack: err && err.stack }));`,
  args).then((r) => {
    if (r && 'error' in r) throw new Error(`${r.error}\n${r.stack ?? ''}`);
    return r?.value;
  });
}

const near = (got, want, tolerance) => got.every((v, i) => Math.abs(v - want[i]) <= tolerance);
const nearColor = (got, want, tolerance) => near([got.r, got.g, got.b], [want.r, want.g, want.b], tolerance);

// The frame the canvas shows now, whatever its source: a clip the page decodes, or a video element.
const SHOWN_FRAME = `const shownFrame = (rt) => { const s = rt.glSource; return s instanceof R.DecodedClip ? s.currentFrame : s; };`;

// A full-window box on top of the page for the renderers, made once per page.
const MOUNT = `
  if (!window.__mount) {
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;inset:0;pointer-events:none;z-index:2147483647;overflow:hidden';
    // The window is drawn only where the page says it shows something: the whole box.
    box.dataset.shownBox = '';
    document.body.appendChild(box);
    window.__mount = box;
  }
  // The page looks for such marks when it next sends its region (a state change, or the pointer loop's tick, which
  // the sign-in pill does not run): asked now, so the window is not left shaped to the pill alone.
  window.__critterpalOverlay?.shown?.refresh();
  const box = window.__mount;`;

describe('renderers in the real web view', () => {
  let display, svc, driver;
  const media = (rel) => `${svc.origin}/media/${rel}`;
  const bandsManifest = (extra = {}) => ({
    version: 2, assetType: 'video_sprite', defaultAction: 'idle',
    actions: { idle: { alphaMp4: media(TEST_MEDIA.bandsStacked), alpha: media(TEST_MEDIA.bandsWebm), poster: media(TEST_MEDIA.bandsPoster) }, ...extra },
  });

  // Screen pixels at the centres of the three bands of a sprite's box.
  async function bandPixels(rect) {
    const shot = await display.pixelsIn({ x: 0, y: 0, width: MONITORS[0].width, height: MONITORS[0].height });
    const y = Math.round(rect.y + rect.height / 2);
    return BANDS.alphas.map((_, i) => shot.at(Math.round(rect.x + (rect.width * (i + 0.5)) / 3), y));
  }

  // `place` is the sprite's box, or a function that reads it again at each look (a box that is still being sized).
  async function expectOnScreen(place, expected, what) {
    let seen, rect;
    await waitFor(async () => {
      rect = typeof place === 'function' ? await place() : place;
      seen = await bandPixels(rect);
      return seen.every((px, i) => nearColor(px, expected[i], 14));
    }, { what }).catch(async (error) => {
      const file = artifactPath('renderers.png');
      await display.screenshotRoot(file);
      error.message += ` (box ${JSON.stringify(rect)}, seen ${seen?.map(colorText).join(' ')}, want ${expected.map((c) => colorText({
        r: Math.round(c.r), g: Math.round(c.g), b: Math.round(c.b) })).join(' ')}; screenshot ${file})`;
      throw error;
    });
  }

  before(async () => {
    display = await startDisplay({ ...SCREEN, background: colorText(DESKTOP) });
    await display.setMonitors(MONITORS);
    svc = await startDevService({ port: SERVICE_PORT, runDir: tempRoot('critterpal-devservice-') });
    driver = await webdriver({ display, folders: makeFolders() });
    await driver.navigate('critterpal://localhost/');
    await findWindow({ display, role: 'main' });
    await waitFor(() => driver.executeScript('return !!(window.__critterpalPages && window.__critterpalPages.render);'),
      { what: 'the page with the render handles' });
  });
  after(async () => {
    await driver?.stop();
    await svc?.stop();
    await display?.stop();
  });

  it('picks stacked alpha here, decodes it in the page and composites premultiplied bands; a flipped upload would not match', async () => {
    await inPage(driver, `${MOUNT}
      const rt = new R.SpriteRuntime(box, { stackedAlpha: R.usesStackedAlpha });
      window.__rt = rt;
      await rt.load(arguments[0]);
      rt.setPositionPx(-200, 0);
      return true;`, [bandsManifest()]);
    const playing = () => driver.executeScript(`const clip = window.__rt.glSource;
      return clip ? { decoded: clip instanceof window.__critterpalPages.render.DecodedClip, presented: clip.presented } : null;`);
    await waitFor(async () => { const v = await playing(); return v && v.presented > 1; },
      { what: 'the decoded clip to play', describe: async () => JSON.stringify(await playing()) });
    const got = await inPage(driver, `${SHOWN_FRAME}
      const rt = window.__rt, clip = rt.glSource;
      const gl = rt.gl;
      const read = () => {
        rt.compositor.drawFrame(shownFrame(rt));
        const w = gl.drawingBufferWidth, h = gl.drawingBufferHeight, out = [];
        for (let band = 0; band < 3; band++) {
          const px = new Uint8Array(4);
          gl.readPixels(Math.floor(w * (band + 0.5) / 3), Math.floor(h / 2), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
          out.push([...px]);
        }
        return out;
      };
      const straight = read();
      gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);
      const flipped = read();
      gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
      read();
      return { stacked: R.usesStackedAlpha, straight, flipped, canvas: [rt.glCanvas.width, rt.glCanvas.height],
        videosShown: rt.videos.map((v) => getComputedStyle(v).display), rect: rt.getScreenRect(), current: rt.current,
        renderer: R.glRendererName(), software: R.isSoftwareGl(), decoded: clip instanceof R.DecodedClip,
        sources: rt.videos.map((v) => v.getAttribute('src')) };`);
    assert.equal(got.stacked, true, 'this platform plays stacked-alpha clips');
    assert.equal(got.current, 'idle');
    assert.equal(got.decoded, true, 'the page decodes the clip');
    assert.deepEqual(got.sources, [null, null], 'no video element holds it');
    assert.deepEqual(got.videosShown, ['none', 'none'], 'the video elements are never laid out');
    assert.deepEqual(got.canvas, [BANDS.width, BANDS.height], 'the picture size, no larger than shown');
    assert.deepEqual(got.rect, { x: 400 - 200 - 130, y: 400 - 260 / 3, width: 260, height: 260 / 3, centerX: 200, topY: 400 - 260 / 3 });
    got.straight.forEach((px, i) => assert.ok(near(px, PREMULTIPLIED[i], 10), `band ${i}: ${px} vs ${PREMULTIPLIED[i]}`));
    assert.ok(!got.flipped.every((px, i) => near(px, PREMULTIPLIED[i], 10)), `a flipped upload must differ: ${JSON.stringify(got.flipped)}`);
    console.log(`# GL renderer "${got.renderer}", software: ${got.software}`);
  });

  it('shows the blend at the 0.5 band and the desktop at the 0 band through the transparent window', async () => {
    const rect = await inPage(driver, 'return window.__rt.getScreenRect();');
    await expectOnScreen(rect, ON_DESKTOP, 'the stacked bands over the desktop');
  });

  it('shows the poster while the WebGL context is lost and the clip again once it is restored', async () => {
    const shown = () => driver.executeScript(`const rt = window.__rt;
      return { ready: rt.glReady, poster: rt.posterImg.style.opacity, canvas: rt.glCanvas.style.opacity };`);
    const lostShown = { ready: false, poster: '1', canvas: '0' }, restoredShown = { ready: true, poster: '0', canvas: '1' };
    const shows = (want) => async () => isDeepStrictEqual(await shown(), want);
    await driver.executeScript(`window.__lose = window.__rt.gl.getExtension('WEBGL_lose_context'); window.__lose.loseContext(); return true;`);
    await waitFor(shows(lostShown), { what: 'the poster while the context is lost', describe: async () => JSON.stringify(await shown()) });
    const got = { lost: await shown() };
    await driver.executeScript('window.__lose.restoreContext(); return true;');
    await waitFor(shows(restoredShown), { what: 'the clip once the context is restored', describe: async () => JSON.stringify(await shown()) });
    got.restored = await shown();
    // The first band as the compositor draws the clip's current frame, once a frame is there to draw.
    const firstBand = () => inPage(driver, `${SHOWN_FRAME}
      const rt = window.__rt;
      rt.compositor.drawFrame(shownFrame(rt));
      const px = new Uint8Array(4);
      rt.gl.readPixels(Math.floor(rt.gl.drawingBufferWidth / 6), Math.floor(rt.gl.drawingBufferHeight / 2), 1, 1, rt.gl.RGBA, rt.gl.UNSIGNED_BYTE, px);
      return [...px];`);
    got.px = await waitFor(async () => { const px = await firstBand(); return near(px, PREMULTIPLIED[0], 10) && px; },
      { what: 'the first band drawn after the restore', describe: async () => JSON.stringify(await firstBand()) });
    assert.deepEqual(got.lost, lostShown);
    assert.deepEqual(got.restored, restoredShown);
    assert.ok(near(got.px, PREMULTIPLIED[0], 10), `after the restore: ${got.px}`);
    const rect = await inPage(driver, 'return window.__rt.getScreenRect();');
    await expectOnScreen(rect, ON_DESKTOP, 'the stacked bands after the restore');
  });

  it('after dispose no context, no decoder, no frame and no element remain', async () => {
    const got = await inPage(driver, `
      const rt = window.__rt;
      const clip = rt.glSource;
      const gl = rt.gl;
      rt.dispose();
      return { decoded: clip instanceof R.DecodedClip, closed: clip.isClosed, frame: clip.currentFrame, lost: gl.isContextLost(),
        left: window.__mount.children.length, sources: rt.videos.map((v) => v.getAttribute('src')) };`);
    assert.equal(got.decoded, true);
    assert.equal(got.closed, true, 'the decoder is closed');
    assert.equal(got.frame, null, 'no frame is held');
    assert.equal(got.lost, true, 'the context was given back');
    assert.equal(got.left, 0);
    assert.deepEqual(got.sources, [null, null]);
    const rect = { x: 70, y: 400 - 260 / 3, width: 260, height: 260 / 3 };
    await expectOnScreen(rect, [DESKTOP, DESKTOP, DESKTOP], 'the desktop where the sprite was');
  });


  for (const stacked of [true, false]) {
    it(`keeps the poster of a clip that cannot decode and settles the load within the bound (${stacked ? 'stacked' : 'WebM'})`, async () => {
      const bad = { alphaMp4: media(TEST_MEDIA.undecodableMp4), alpha: media(TEST_MEDIA.undecodableWebm), poster: media(TEST_MEDIA.bandsPoster) };
      const ms = await inPage(driver, `${MOUNT}
        const warnings = window.__warnings = [];
        const rt = new R.SpriteRuntime(box, { stackedAlpha: arguments[1], warn: (...p) => warnings.push(p.map(String).join(' ')) });
        window.__rt = rt;
        const t0 = Date.now();
        await rt.load(arguments[0]);
        const ms = Date.now() - t0;
        rt.setPositionPx(-150, -150);
        return ms;`,
      [{ version: 2, assetType: 'video_sprite', defaultAction: 'broken', actions: { broken: bad } }, stacked]);
      const state = () => driver.executeScript(`const rt = window.__rt;
        return { warnings: window.__warnings, hasClip: rt.hasClip('broken'), poster: rt.posterImg.style.opacity,
          posterSrc: rt.posterImg.src.slice(0, 9), natural: rt.posterImg.naturalWidth, rect: rt.getScreenRect(), shown: rt.shownKey };`);
      const got = { ms, ...await waitFor(async () => { const now = await state(); return now.poster === '1' && now.natural > 0 && now; },
        { what: 'the poster shown', describe: async () => JSON.stringify(await state()) }) };
      assert.ok(got.ms < 7000, `load settled after ${got.ms} ms`);
      assert.equal(got.shown, 'broken');
      assert.equal(got.hasClip, false);
      assert.equal(got.poster, '1');
      assert.equal(got.posterSrc, 'cpfile://', 'posters show straight from the local-file scheme');
      assert.equal(got.natural, BANDS.width);
      assert.equal(got.warnings.length, 1, got.warnings.join('\n'));
      // The box takes the poster's size once the poster has loaded, which may be a moment after it shows.
      await expectOnScreen(() => driver.executeScript('return window.__rt.getScreenRect();'), ON_DESKTOP, 'the poster over the desktop');
      await inPage(driver, 'window.__rt.dispose(); return true;');
    });
  }

  // The web view's media player can hang the page on a damaged file: such a clip never reaches a video element.
  it('shows the poster of a stacked clip cut short, gives it to no video element, and the page keeps drawing', async () => {
    const cut = { alphaMp4: media(TEST_MEDIA.cutStackedMp4), poster: media(TEST_MEDIA.bandsPoster) };
    await inPage(driver, `${MOUNT}
      const warnings = window.__warnings = [];
      const rt = new R.SpriteRuntime(box, { stackedAlpha: true, warn: (...p) => warnings.push(p.map(String).join(' ')) });
      window.__rt = rt;
      await rt.load(arguments[0]);
      rt.setPositionPx(-150, -150);
      return true;`, [{ version: 2, assetType: 'video_sprite', defaultAction: 'cut', actions: { cut } }]);
    const state = () => driver.executeScript(`const rt = window.__rt;
      return { warnings: window.__warnings, hasClip: rt.hasClip('cut'), poster: rt.posterImg.style.opacity,
        natural: rt.posterImg.naturalWidth, shown: rt.shownKey, sources: rt.videos.map((v) => v.getAttribute('src')) };`);
    const got = await waitFor(async () => { const now = await state(); return now.poster === '1' && now.natural > 0 && now; },
      { what: 'the poster shown', describe: async () => JSON.stringify(await state()) });
    assert.equal(got.shown, 'cut');
    assert.equal(got.hasClip, false);
    assert.deepEqual(got.sources, [null, null], 'no video element was given the clip');
    assert.equal(got.warnings.length, 1, got.warnings.join('\n'));
    assert.match(got.warnings[0], /cannot play.*mp4: /, 'the reader says why');
    // Animation frames go on: the page's thread is not held by a media pipeline.
    const frames = await inPage(driver, `
      let n = 0;
      const t0 = performance.now();
      await new Promise((resolve) => { const tick = () => { n += 1; if (performance.now() - t0 < 1000) requestAnimationFrame(tick); else resolve(); }; requestAnimationFrame(tick); });
      return n;`);
    assert.ok(frames >= 5, `${frames} animation frames in a second`);
    await expectOnScreen(() => driver.executeScript('return window.__rt.getScreenRect();'), ON_DESKTOP, 'the poster over the desktop');
    await inPage(driver, 'window.__rt.dispose(); return true;');
  });

  describe('the 3D pet', () => {
    const pet = (animations) => ({ glb: media(TEST_MEDIA.unitCube), animations });

    it('draws a unit cube 120 px to the unit at two window sizes, where its box says', async () => {
      await inPage(driver, `${MOUNT}
        const pr = new (await R.loadPetRenderer())(box, {});
        window.__pr = pr;
        await pr.load(arguments[0]);
        pr.setPositionPx(60, -40);
        return true;`, [pet({ idle: { url: media(TEST_MEDIA.unitCube) } })]);
      for (const index of [0, 1, 0]) {
        const monitor = MONITORS[index];
        assert.deepEqual(await driver.callHost('move_overlay_to_monitor', { index }), { ok: null });
        const got = await waitFor(() => inPage(driver, `
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          return innerWidth === arguments[0] && innerHeight === arguments[1] && { rect: window.__pr.getScreenRect() };`,
        [monitor.width, monitor.height]), { what: `the window at ${monitor.width}x${monitor.height}` });
        const { rect } = got;
        const want = { x: monitor.width / 2 + 60 - 60, y: monitor.height / 2 + 40 - 120, width: 120, height: 120 };
        for (const key of Object.keys(want)) assert.ok(Math.abs(rect[key] - want[key]) < 1.5, `${key}: ${JSON.stringify(rect)} vs ${JSON.stringify(want)}`);
        // Drawn where the box is: inside it the cube, just outside it the desktop.
        await waitFor(async () => {
          const shot = await display.pixelsIn({ x: monitor.x, y: monitor.y, width: monitor.width, height: monitor.height });
          const inside = shot.at(Math.round(rect.x + rect.width / 2), Math.round(rect.y + rect.height / 2));
          const outside = [[rect.x - 6, rect.y + 60], [rect.x + rect.width + 6, rect.y + 60], [rect.x + 60, rect.y - 6], [rect.x + 60, rect.y + rect.height + 6]]
            .map(([x, y]) => shot.at(Math.round(x), Math.round(y)));
          return !nearColor(inside, DESKTOP, 40) && outside.every((px) => nearColor(px, DESKTOP, 6));
        }, { what: `the cube drawn in its box at ${monitor.width}x${monitor.height}` });
      }
    });

    it('mirrors a model that looks along -x only once it is told to face right; without "idle" a walk keeps running', async () => {
      const got = await inPage(driver, `${MOUNT}
        const pr = new (await R.loadPetRenderer())(box, {});
        await pr.load(arguments[0]);
        const sx = () => Math.sign(pr.root.scale.x);
        const seen = { loaded: sx(), current: pr.current };
        pr.setFacing(1); seen.right = sx();
        pr.setFacing(-1); seen.left = sx();
        pr.play('walk'); pr.play('idle'); seen.afterIdle = pr.current;
        const blank = new (await R.loadPetRenderer())(document.createElement('div'), {});
        seen.rectBeforeLoad = blank.getScreenRect();
        blank.dispose();
        pr.dispose();
        return seen;`, [{ ...pet({ walk: { url: media(TEST_MEDIA.twoClips) } }), faceDir: '-x' }]);
      assert.deepEqual(got, { loaded: 1, current: null, right: -1, left: 1, afterIdle: 'walk', rectBeforeLoad: null });
    });

    it('after dispose the memory counters are 0 and the context is gone', async () => {
      const got = await inPage(driver, `
        const pr = window.__pr;
        const before = { ...pr.renderer.info.memory };
        const gl = pr.renderer.getContext();
        pr.dispose();
        return { before, after: { ...pr.renderer.info.memory }, lost: gl.isContextLost(), left: window.__mount.children.length };`);
      assert.ok(got.before.geometries > 0, JSON.stringify(got.before));
      assert.deepEqual(got.after, { geometries: 0, textures: 0 });
      assert.equal(got.lost, true);
      assert.equal(got.left, 0);
    });

    it('takes the named clip, else the first, names it after the action and skips a file that fails', async () => {
      const two = media(TEST_MEDIA.twoClips);
      const got = await inPage(driver, `${MOUNT}
        const warnings = [];
        const pr = new (await R.loadPetRenderer())(box, { warn: (...p) => warnings.push(String(p[0])) });
        await pr.load(arguments[0]);
        const clips = {};
        for (const key of pr.availableActions()) {
          const clip = pr.actions.get(key).getClip();
          clips[key] = { name: clip.name, duration: clip.duration };
        }
        const result = { clips, warnings, current: pr.current };
        pr.play('never_loaded');
        result.afterUnknown = pr.current;
        pr.play('second');
        result.afterSecond = pr.current;
        pr.dispose();
        return result;`, [pet({
        second: { url: two, clip: 'second' }, absent: { url: two, clip: 'absent' }, unnamed: { url: two }, idle: { url: media(TEST_MEDIA.unitCube) },
        broken: { url: media('test/no-such-file.glb') }, empty: null,
      })]);
      assert.deepEqual(got.clips, {
        second: { name: 'second', duration: 2 }, absent: { name: 'absent', duration: 1 }, unnamed: { name: 'unnamed', duration: 1 },
        idle: { name: 'idle', duration: 1 },
      });
      assert.deepEqual(got.warnings, ['[PetRenderer] action "broken" failed to load, skipping']);
      assert.equal(got.current, 'idle');
      assert.equal(got.afterUnknown, 'idle');
      assert.equal(got.afterSecond, 'second');
    });
  });

  // Last, and never disposed: tearing a playing pipeline down can deadlock this web view's media player (why the
  // page decodes stacked clips itself), so these clips play until the program ends.
  it('plays a stacked clip the page does not decode in a video element, drawn by the same compositor', async () => {
    await inPage(driver, `${MOUNT}
      const rt = new R.SpriteRuntime(box, { stackedAlpha: true, decoders: null });
      window.__element = rt;
      await rt.load(arguments[0]);
      rt.setPositionPx(-200, 250);
      return true;`, [bandsManifest()]);
    const got = await inPage(driver, `const rt = window.__element, video = rt.glSource;
      return { element: video instanceof HTMLVideoElement, src: video && video.src.slice(0, 5), rect: rt.getScreenRect() };`);
    assert.equal(got.element, true);
    assert.equal(got.src, 'blob:');
    await expectOnScreen(got.rect, ON_DESKTOP, 'the stacked bands from a video element over the desktop');
  });

  it('shows a WebM clip with its own alpha in the other mode', async () => {
    const rect = await inPage(driver, `${MOUNT}
      const rt = new R.SpriteRuntime(box, { stackedAlpha: false });
      window.__rt = rt;
      await rt.load(arguments[0]);
      rt.setPositionPx(100, 100);
      return rt.getScreenRect();`, [bandsManifest()]);
    assert.deepEqual(rect, { x: 400 + 100 - 130, y: 300 - 260 / 3, width: 260, height: 260 / 3, centerX: 500, topY: 300 - 260 / 3 });
    await expectOnScreen(rect, ON_DESKTOP, 'the WebM bands over the desktop');
  });
});
