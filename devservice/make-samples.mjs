// Generates the sample sprites' media into the state folder: clips with alpha, posters, voice lines, sounds, 3D files.
// Run: node devservice/make-samples.mjs [--force]   (setup.mjs runs it too; files that exist are kept)
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Canvas, drawCritter, poseFor } from './draw.mjs';
import { encodePng } from '../tools/raster.mjs';
import { soundEffect, voiceLine } from './audio.mjs';
import { buildGlb } from './glb.mjs';
import { BANDS, CLIP_FRAMES, CLIP_SIZE, FPS, PETS, SPRITES, TEST_MEDIA, allMediaFiles, petFiles, spriteFiles } from './catalog.mjs';
import { statePaths } from './paths.mjs';

const POSTER_PHASE = 0.3;
const PARALLEL = 4;

function run(command, args, input) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ['pipe', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('error', (error) => reject(error.code === 'ENOENT'
      ? new Error(`${command} is missing: install it with "apt-get install ffmpeg"`) : error));
    child.on('close', (code) => (code === 0 ? resolve() : reject(new Error(`${command} failed (${code}): ${stderr.trim()}`))));
    child.stdin.on('error', () => {});
    child.stdin.end(input);
  });
}

// Writes through a temporary name, so an interrupted run never leaves a half file under the final name.
async function produce(file, make) {
  mkdirSync(dirname(file), { recursive: true });
  const dot = file.lastIndexOf('.');
  const temp = `${file.slice(0, dot)}.partial-${process.pid}${file.slice(dot)}`;
  try {
    await make(temp);
    renameSync(temp, file);
  } finally {
    rmSync(temp, { force: true });
  }
}

const ffmpeg = (args, input) => run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], input);

function renderFrames(sprite, action) {
  const look = { kind: sprite.subjectKind, palette: sprite.palette };
  return Array.from({ length: CLIP_FRAMES }, (_, i) => {
    const canvas = new Canvas(CLIP_SIZE, CLIP_SIZE);
    drawCritter(canvas, look, poseFor(action, i / CLIP_FRAMES));
    return canvas;
  });
}

function still(sprite, action, phase, kind = sprite.subjectKind) {
  const canvas = new Canvas(CLIP_SIZE, CLIP_SIZE);
  drawCritter(canvas, { kind, palette: sprite.palette }, poseFor(action, phase));
  return encodePng(CLIP_SIZE, CLIP_SIZE, canvas.rgba());
}

const rawInput = (pixFmt, w, h) => ['-f', 'rawvideo', '-pix_fmt', pixFmt, '-s', `${w}x${h}`, '-r', String(FPS), '-i', '-'];

async function makeAction(media, sprite, entry, force) {
  const want = (rel) => rel && (force || !existsSync(join(media, rel)));
  if (![entry.alpha, entry.poster, entry.alphaMp4].some(want)) return false;
  const frames = renderFrames(sprite, entry.key);
  const jobs = [];
  if (want(entry.poster)) {
    jobs.push(produce(join(media, entry.poster), async (t) => writeFileSync(t, still(sprite, entry.key, POSTER_PHASE))));
  }
  if (want(entry.alpha)) {
    const input = Buffer.concat(frames.map((f) => f.rgba()));
    jobs.push(produce(join(media, entry.alpha), (t) => ffmpeg([
      ...rawInput('rgba', CLIP_SIZE, CLIP_SIZE),
      '-c:v', 'libvpx-vp9', '-pix_fmt', 'yuva420p', '-b:v', '0', '-crf', '34', '-deadline', 'good', '-cpu-used', '4',
      '-row-mt', '1', '-auto-alt-ref', '0', '-an', t,
    ], input)));
  }
  if (want(entry.alphaMp4)) {
    const input = Buffer.concat(frames.map((f) => f.stackedRgb()));
    jobs.push(produce(join(media, entry.alphaMp4), (t) => ffmpeg([
      ...rawInput('rgb24', CLIP_SIZE, CLIP_SIZE * 2),
      '-vf', 'scale=out_color_matrix=bt709:out_range=tv', '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '18',
      '-pix_fmt', 'yuv420p', '-colorspace', 'bt709', '-color_primaries', 'bt709', '-color_trc', 'bt709',
      '-color_range', 'tv', '-movflags', '+faststart', '-an', t,
    ], input)));
  }
  await Promise.all(jobs);
  return true;
}

const AUDIO_CODEC = { mp3: ['-c:a', 'libmp3lame', '-b:a', '64k'], ogg: ['-c:a', 'libvorbis', '-q:a', '3'] };

function bandsRgba() {
  const { width: w, height: h, color, alphas } = BANDS;
  const out = Buffer.alloc(w * h * 4);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) {
    const i = (y * w + x) * 4;
    out.set([...color, alphas[Math.floor((x * alphas.length) / w)]], i);
  }
  return out;
}

// The bands in every form the runtime plays, and files named like clips that hold no video.
function testMediaJobs(media, missing) {
  const { width: w, height: h } = BANDS;
  const rgba = bandsRgba();
  const stacked = Buffer.alloc(w * h * 2 * 3);
  for (let i = 0; i < w * h; i++) {
    const a = rgba[i * 4 + 3];
    for (let c = 0; c < 3; c++) { stacked[i * 3 + c] = rgba[i * 4 + c]; stacked[(w * h + i) * 3 + c] = a; }
  }
  const frames = (frame) => Buffer.concat(Array.from({ length: FPS }, () => frame));
  const encodeStacked = (t) => ffmpeg([...rawInput('rgb24', w, h * 2), '-vf', 'scale=out_color_matrix=bt709:out_range=tv',
    '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '12', '-pix_fmt', 'yuv420p', '-colorspace', 'bt709',
    '-color_primaries', 'bt709', '-color_trc', 'bt709', '-color_range', 'tv', '-movflags', '+faststart', '-an', t], frames(stacked));
  const jobs = {
    bandsPoster: (t) => writeFileSync(t, encodePng(w, h, rgba)),
    bandsWebm: (t) => ffmpeg([...rawInput('rgba', w, h), '-c:v', 'libvpx-vp9', '-pix_fmt', 'yuva420p', '-b:v', '0', '-crf', '10',
      '-deadline', 'good', '-cpu-used', '4', '-auto-alt-ref', '0', '-an', t], frames(rgba)),
    bandsStacked: (t) => encodeStacked(t),
    cutStackedMp4: async (t) => {
      await encodeStacked(t);
      const whole = readFileSync(t);
      writeFileSync(t, whole.subarray(0, whole.length >> 1));
    },
    undecodableMp4: (t) => writeFileSync(t, Buffer.from('this file holds no video '.repeat(64))),
    undecodableWebm: (t) => writeFileSync(t, Buffer.from('this file holds no video '.repeat(64))),
    unitCube: (t) => writeFileSync(t, buildGlb({ color: [0.9, 0.9, 0.9], shape: 'cube', clips: [{ name: 'idle', duration: 1 }] })),
    twoClips: (t) => writeFileSync(t, buildGlb({ color: [0.9, 0.9, 0.9], shape: 'cube',
      clips: [{ name: 'first', duration: 1 }, { name: 'second', duration: 2 }] })),
  };
  return Object.entries(jobs).filter(([name]) => missing(TEST_MEDIA[name]))
    .map(([name, make]) => async () => { await produce(join(media, TEST_MEDIA[name]), async (t) => make(t)); return true; });
}

async function makeSound(file, wav) {
  const ext = file.slice(file.lastIndexOf('.') + 1);
  await produce(file, (t) => ffmpeg(['-f', 'wav', '-i', '-', ...AUDIO_CODEC[ext], t], wav));
}

async function pool(tasks, width) {
  let next = 0;
  const results = [];
  await Promise.all(Array.from({ length: width }, async () => {
    while (next < tasks.length) {
      const i = next++;
      results[i] = await tasks[i]();
    }
  }));
  return results;
}

export async function makeSamples({ paths = statePaths(), force = false, log = console.log } = {}) {
  const { media } = paths;
  mkdirSync(media, { recursive: true });
  const tasks = [];
  const missing = (rel) => force || !existsSync(join(media, rel));
  for (const sprite of SPRITES) {
    const files = spriteFiles(sprite);
    for (const entry of files.actions) {
      tasks.push(async () => {
        const made = await makeAction(media, sprite, entry, force);
        if (made) log(`made ${sprite.id} ${entry.key}`);
        return made;
      });
    }
    for (const v of files.voice) {
      if (missing(v.path)) tasks.push(async () => { await makeSound(join(media, v.path), voiceLine(v.key)); return true; });
    }
    for (const s of files.sfx) {
      if (missing(s.path)) tasks.push(async () => { await makeSound(join(media, s.path), soundEffect(s.key)); return true; });
    }
    if (missing(files.preview)) tasks.push(async () => { await produce(join(media, files.preview), async (t) => writeFileSync(t, still(sprite, sprite.actions.includes('wave') ? 'wave' : 'tail_wag', 0.3))); return true; });
    if (missing(files.base)) tasks.push(async () => { await produce(join(media, files.base), async (t) => writeFileSync(t, still(sprite, 'idle', 0))); return true; });
  }
  for (const pet of PETS) {
    const files = petFiles(pet);
    // Models are cheap to build: one that differs from what the generator makes now is made again.
    const model = (rel, bytes) => {
      if (missing(rel) || !readFileSync(join(media, rel)).equals(bytes))
        tasks.push(async () => { await produce(join(media, rel), async (t) => writeFileSync(t, bytes)); return true; });
    };
    model(files.base, buildGlb({ palette: pet.palette }));
    if (missing(files.preview)) tasks.push(async () => { await produce(join(media, files.preview), async (t) => writeFileSync(t, still(pet, 'idle', 0.3, 'pet'))); return true; });
    for (const a of files.animations) model(a.path, buildGlb({ palette: pet.palette, clip: a.key }));
  }
  tasks.push(...testMediaJobs(media, missing));
  const made = (await pool(tasks, PARALLEL)).filter(Boolean).length;
  const files = allMediaFiles();
  const absent = files.filter((f) => !existsSync(join(media, f)));
  if (absent.length) throw new Error(`sample media still missing: ${absent.slice(0, 5).join(', ')}`);
  writeFileSync(paths.samplesStamp, `${JSON.stringify({ files: files.length, madeAt: new Date().toISOString() }, null, 2)}\n`);
  log(made ? `sample media: ${made} items made, ${files.length} files in ${media}` : `sample media: all ${files.length} files present in ${media}`);
  return { made, files: files.length };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  makeSamples({ force: process.argv.includes('--force') }).catch((error) => {
    console.error(error.message);
    process.exit(1);
  });
}
