#!/usr/bin/env node
// Draws the program's icon (a gold-rimmed badge with a critter face) and writes the
// 1024x1024 PNG for the pages plus the raw 32x32 RGBA window icon; no npm dependencies (the shapes' distances
// and the PNG writer are tools/raster.mjs, which the development service's sample sprites use too).
//
// Usage: node tools/draw-icon.mjs [output-root]
//   output-root defaults to the repository root; the files land at
//   <root>/resources/public/media/icon.png and <root>/resources/icon/window-icon-32.rgba.

import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { clamp01, coverage, encodePng, sdCircle, sdEllipse, sdSegment } from './raster.mjs';

const SIZE = 1024;
const SMALL = 32;
const C = SIZE / 2;

// ---------- small vector helpers and signed distances (negative inside) ----------

const mix = (a, b, t) => a + (b - a) * t;
const mixColor = (a, b, t) => [mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t)];
const hex = (h) => [parseInt(h.slice(1, 3), 16), parseInt(h.slice(3, 5), 16), parseInt(h.slice(5, 7), 16)];

function sdTriangle(x, y, p0, p1, p2) {
  const e0 = [p1[0] - p0[0], p1[1] - p0[1]];
  const e1 = [p2[0] - p1[0], p2[1] - p1[1]];
  const e2 = [p0[0] - p2[0], p0[1] - p2[1]];
  const v0 = [x - p0[0], y - p0[1]];
  const v1 = [x - p1[0], y - p1[1]];
  const v2 = [x - p2[0], y - p2[1]];
  const proj = (v, e) => {
    const h = clamp01((v[0] * e[0] + v[1] * e[1]) / (e[0] * e[0] + e[1] * e[1]));
    return [v[0] - e[0] * h, v[1] - e[1] * h];
  };
  const q0 = proj(v0, e0);
  const q1 = proj(v1, e1);
  const q2 = proj(v2, e2);
  const s = Math.sign(e0[0] * e2[1] - e0[1] * e2[0]);
  const d0 = [q0[0] * q0[0] + q0[1] * q0[1], s * (v0[0] * e0[1] - v0[1] * e0[0])];
  const d1 = [q1[0] * q1[0] + q1[1] * q1[1], s * (v1[0] * e1[1] - v1[1] * e1[0])];
  const d2 = [q2[0] * q2[0] + q2[1] * q2[1], s * (v2[0] * e2[1] - v2[1] * e2[0])];
  const dmin = Math.min(d0[0], d1[0], d2[0]);
  const smin = Math.min(d0[1], d1[1], d2[1]);
  return -Math.sqrt(dmin) * Math.sign(smin);
}

// Lower half of a circle drawn as a stroke with round caps: the critter's smile.
function sdSmileArc(x, y, cx, cy, r, halfWidth) {
  if (y >= cy) return Math.abs(Math.hypot(x - cx, y - cy) - r) - halfWidth;
  const dl = Math.hypot(x - (cx - r), y - cy);
  const dr = Math.hypot(x - (cx + r), y - cy);
  return Math.min(dl, dr) - halfWidth;
}

const union = (...ds) => Math.min(...ds);

// ---------- the picture ----------

const RIM_OUTER = 500;
const RIM_INNER = 452;

const GOLD_LIGHT = hex('#ffe08a');
const GOLD_MID = hex('#f4be43');
const GOLD_DARK = hex('#b7801f');
const GOLD_EDGE = hex('#8a5c12');
const SKY_TOP = hex('#b8ebe4');
const SKY_BOTTOM = hex('#6cc3b9');
const FUR = hex('#f59a4a');
const FUR_SHADE = hex('#e07b2c');
const FUR_LIGHT = hex('#ffb66e');
const CREAM = hex('#fff3dc');
const EAR_INNER = hex('#ffb0a0');
const INK = hex('#2b2230');
const OUTLINE = hex('#6b3a1f');
const NOSE = hex('#5a2f26');
const CHEEK = hex('#ff7f7f');
const WHITE = [255, 255, 255];

const EAR_L = [[292, 480], [330, 226], [462, 372]];
const EAR_R = [[732, 480], [694, 226], [562, 372]];
const EAR_L_IN = [[330, 438], [350, 286], [428, 376]];
const EAR_R_IN = [[694, 438], [674, 286], [596, 376]];
const EAR_ROUND = 26;

function headSd(x, y) {
  return union(
    sdEllipse(x, y, 512, 590, 262, 222),
    sdTriangle(x, y, ...EAR_L) - EAR_ROUND,
    sdTriangle(x, y, ...EAR_R) - EAR_ROUND,
  );
}

function bodySd(x, y) {
  return sdEllipse(x, y, 512, 968, 250, 190);
}

// Paints one pixel from back to front; returns straight RGBA in 0..255 floats.
function shade(x, y) {
  let r = 0;
  let g = 0;
  let b = 0;
  let a = 0;
  // Straight-alpha "over" of a colour with the given opacity onto what is there.
  const over = (col, alpha) => {
    if (alpha <= 0) return;
    const outA = alpha + a * (1 - alpha);
    r = (col[0] * alpha + r * a * (1 - alpha)) / outA;
    g = (col[1] * alpha + g * a * (1 - alpha)) / outA;
    b = (col[2] * alpha + b * a * (1 - alpha)) / outA;
    a = outA;
  };

  const dx = x - C;
  const dy = y - C;
  const dist = Math.hypot(dx, dy);
  if (dist > RIM_OUTER + 1) return [0, 0, 0, 0];

  // Gold rim: lit from the upper left, with a dark outer edge and a thin inner groove.
  const lightDir = dist > 0 ? clamp01(0.5 - 0.5 * ((dx * 0.6 + dy * 0.8) / dist)) : 0.5;
  const rimBase = lightDir > 0.5 ? mixColor(GOLD_MID, GOLD_LIGHT, (lightDir - 0.5) * 2) : mixColor(GOLD_DARK, GOLD_MID, lightDir * 2);
  over(GOLD_EDGE, coverage(dist - RIM_OUTER));
  over(rimBase, coverage(dist - (RIM_OUTER - 9)));
  // Soft bevel highlight along the middle of the rim band.
  const bandMid = (RIM_OUTER + RIM_INNER) / 2;
  const bevel = clamp01(1 - Math.abs(dist - bandMid + 6) / 10) * clamp01((lightDir - 0.45) * 2.2);
  over(WHITE, bevel * 0.45);
  over(GOLD_EDGE, coverage(dist - (RIM_INNER + 4)));

  // Inner sky disc; everything of the critter is clipped to it.
  const inner = coverage(dist - RIM_INNER);
  if (inner <= 0) return [r, g, b, a];
  const sky = mixColor(SKY_TOP, SKY_BOTTOM, clamp01((y - (C - RIM_INNER)) / (2 * RIM_INNER)));
  over(sky, inner);
  // A faint sun glow behind the head.
  over(WHITE, inner * 0.35 * clamp01(1 - Math.hypot(x - 512, y - 520) / 380) ** 2);

  // Body peeking in from the bottom edge, with an outline and a cream belly.
  const body = bodySd(x, y);
  over(OUTLINE, inner * coverage(body - 10));
  over(FUR, inner * coverage(body));
  over(CREAM, inner * coverage(sdEllipse(x, y, 512, 1000, 150, 140)));

  // Head and ears with a darker outline that keeps the silhouette readable when small.
  const head = headSd(x, y);
  over(OUTLINE, inner * coverage(head - 12));
  const furShade = clamp01((y - 420) / 420);
  over(mixColor(FUR_LIGHT, FUR_SHADE, furShade), inner * coverage(head));
  over(EAR_INNER, inner * coverage(sdTriangle(x, y, ...EAR_L_IN) - 14));
  over(EAR_INNER, inner * coverage(sdTriangle(x, y, ...EAR_R_IN) - 14));

  // Three forehead stripes.
  const stripeSd = union(
    sdSegment(x, y, 512, 392, 512, 440) - 11,
    sdSegment(x, y, 466, 400, 474, 438) - 9,
    sdSegment(x, y, 558, 400, 550, 438) - 9,
  );
  over(FUR_SHADE, inner * coverage(stripeSd));

  // Cream muzzle.
  over(CREAM, inner * coverage(union(sdEllipse(x, y, 466, 676, 92, 70), sdEllipse(x, y, 558, 676, 92, 70))));

  // Rosy cheeks.
  over(CHEEK, inner * 0.55 * coverage(sdEllipse(x, y, 348, 648, 46, 28)));
  over(CHEEK, inner * 0.55 * coverage(sdEllipse(x, y, 676, 648, 46, 28)));

  // Eyes with two highlights each.
  for (const ex of [418, 606]) {
    over(INK, inner * coverage(sdEllipse(x, y, ex, 566, 40, 52)));
    over(WHITE, inner * coverage(sdCircle(x, y, ex + 13, 548, 15)));
    over(WHITE, inner * 0.85 * coverage(sdCircle(x, y, ex - 12, 586, 7)));
  }

  // Nose and a little "w" smile.
  over(NOSE, inner * coverage(sdEllipse(x, y, 512, 634, 28, 19)));
  const smile = union(sdSmileArc(x, y, 482, 652, 30, 6), sdSmileArc(x, y, 542, 652, 30, 6), sdSegment(x, y, 512, 640, 512, 652) - 6);
  over(NOSE, inner * coverage(smile));

  return [r, g, b, a];
}

function drawIcon() {
  const pixels = new Uint8Array(SIZE * SIZE * 4);
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      const [r, g, b, a] = shade(x + 0.5, y + 0.5);
      const i = (y * SIZE + x) * 4;
      const alpha = Math.round(a * 255);
      pixels[i + 3] = alpha;
      if (alpha === 0) continue;
      pixels[i] = Math.round(r);
      pixels[i + 1] = Math.round(g);
      pixels[i + 2] = Math.round(b);
    }
  }
  return pixels;
}

// Area-average in premultiplied space (so transparent pixels lend no colour), stored straight.
function downscale(src, srcSize, dstSize) {
  const f = srcSize / dstSize;
  const out = new Uint8Array(dstSize * dstSize * 4);
  for (let oy = 0; oy < dstSize; oy++) {
    for (let ox = 0; ox < dstSize; ox++) {
      let sr = 0;
      let sg = 0;
      let sb = 0;
      let sa = 0;
      for (let y = oy * f; y < (oy + 1) * f; y++) {
        for (let x = ox * f; x < (ox + 1) * f; x++) {
          const i = (y * srcSize + x) * 4;
          const a = src[i + 3];
          sr += src[i] * a;
          sg += src[i + 1] * a;
          sb += src[i + 2] * a;
          sa += a;
        }
      }
      const o = (oy * dstSize + ox) * 4;
      out[o + 3] = Math.round(sa / (f * f));
      if (out[o + 3] === 0) continue;
      out[o] = Math.round(sr / sa);
      out[o + 1] = Math.round(sg / sa);
      out[o + 2] = Math.round(sb / sa);
    }
  }
  return out;
}

// ---------- main ----------

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const outRoot = resolve(process.argv[2] ?? repoRoot);
const pngPath = join(outRoot, 'resources/public/media/icon.png');
const rgbaPath = join(outRoot, 'resources/icon/window-icon-32.rgba');

const big = drawIcon();
const small = downscale(big, SIZE, SMALL);
mkdirSync(dirname(pngPath), { recursive: true });
mkdirSync(dirname(rgbaPath), { recursive: true });
writeFileSync(pngPath, encodePng(SIZE, SIZE, big));
writeFileSync(rgbaPath, small);
console.log(`wrote ${pngPath} (${SIZE}x${SIZE}) and ${rgbaPath} (${SMALL}x${SMALL}, ${small.length} bytes)`);
