// Draws the sample critter: a small anti-aliased shape rasteriser and one pose function per action.
import { clamp01, coverage, sdCircle, sdEllipse, sdSegment } from '../tools/raster.mjs';

const TAU = Math.PI * 2;

// Shapes in figure-local pixels (y down): a signed distance and a local bounding box.
export const shape = {
  ellipse(cx, cy, rx, ry, rot = 0) {
    const c = Math.cos(rot), s = Math.sin(rot), m = Math.max(rx, ry);
    return {
      bbox: [cx - m, cy - m, cx + m, cy + m],
      sdf(x, y) {
        const dx = x - cx, dy = y - cy;
        return sdEllipse(dx * c + dy * s, -dx * s + dy * c, 0, 0, rx, ry);
      },
    };
  },
  circle(cx, cy, r) {
    return { bbox: [cx - r, cy - r, cx + r, cy + r], sdf: (x, y) => sdCircle(x, y, cx, cy, r) };
  },
  capsule(x1, y1, x2, y2, r) {
    return {
      bbox: [Math.min(x1, x2) - r, Math.min(y1, y2) - r, Math.max(x1, x2) + r, Math.max(y1, y2) + r],
      sdf: (x, y) => sdSegment(x, y, x1, y1, x2, y2) - r,
    };
  },
  // Convex polygon, points in either winding.
  polygon(points) {
    const n = points.length;
    let area = 0;
    for (let i = 0; i < n; i++) {
      const [ax, ay] = points[i], [bx, by] = points[(i + 1) % n];
      area += ax * by - bx * ay;
    }
    const sign = area > 0 ? 1 : -1;
    const edges = points.map(([ax, ay], i) => {
      const [bx, by] = points[(i + 1) % n];
      const l = Math.hypot(bx - ax, by - ay) || 1e-9;
      return [ax, ay, (by - ay) / l * sign, -(bx - ax) / l * sign];
    });
    const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
    return {
      bbox: [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)],
      sdf(x, y) {
        let d = -Infinity;
        for (const [ax, ay, nx, ny] of edges) d = Math.max(d, (x - ax) * nx + (y - ay) * ny);
        return d;
      },
    };
  },
  // A stroke along a circle arc from angle a0 to a1 (radians, y down), with round ends.
  arc(cx, cy, r, width, a0, a1) {
    const h = width / 2;
    const e0 = [cx + r * Math.cos(a0), cy + r * Math.sin(a0)], e1 = [cx + r * Math.cos(a1), cy + r * Math.sin(a1)];
    const span = ((a1 - a0) % TAU + TAU) % TAU;
    return {
      bbox: [cx - r - h, cy - r - h, cx + r + h, cy + r + h],
      sdf(x, y) {
        const a = ((Math.atan2(y - cy, x - cx) - a0) % TAU + TAU) % TAU;
        if (a <= span) return Math.abs(Math.hypot(x - cx, y - cy) - r) - h;
        return Math.min(Math.hypot(x - e0[0], y - e0[1]), Math.hypot(x - e1[0], y - e1[1])) - h;
      },
    };
  },
  heart(cx, cy, size) {
    const r = size * 0.3;
    const parts = [
      shape.circle(cx - r * 0.95, cy - r * 0.3, r),
      shape.circle(cx + r * 0.95, cy - r * 0.3, r),
      shape.polygon([[cx - r * 1.85, cy], [cx + r * 1.85, cy], [cx, cy + size * 0.62]]),
    ];
    return union(parts);
  },
};

function union(parts) {
  return {
    bbox: [Math.min(...parts.map((p) => p.bbox[0])), Math.min(...parts.map((p) => p.bbox[1])),
      Math.max(...parts.map((p) => p.bbox[2])), Math.max(...parts.map((p) => p.bbox[3]))],
    sdf: (x, y) => Math.min(...parts.map((p) => p.sdf(x, y))),
  };
}

// Placement of figure-local coordinates on the canvas: pixel = origin + R(angle) * (flip(local) - pivot).
export function placement({ ox, oy, angle = 0, flip = 1, pivotX = 0, pivotY = 0 }) {
  return { ox, oy, c: Math.cos(angle), s: Math.sin(angle), flip, pivotX, pivotY };
}

export class Canvas {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.px = new Float32Array(width * height * 4);
  }

  fill(sh, rgb, alpha, xf) {
    const { width: w, height: h, px } = this;
    const [bx0, by0, bx1, by1] = sh.bbox;
    let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    for (const [lx, ly] of [[bx0, by0], [bx1, by0], [bx0, by1], [bx1, by1]]) {
      const fx = lx * xf.flip - xf.pivotX, fy = ly - xf.pivotY;
      const x = xf.ox + fx * xf.c - fy * xf.s, y = xf.oy + fx * xf.s + fy * xf.c;
      minX = Math.min(minX, x); maxX = Math.max(maxX, x); minY = Math.min(minY, y); maxY = Math.max(maxY, y);
    }
    const x0 = Math.max(0, Math.floor(minX - 2)), x1 = Math.min(w - 1, Math.ceil(maxX + 2));
    const y0 = Math.max(0, Math.floor(minY - 2)), y1 = Math.min(h - 1, Math.ceil(maxY + 2));
    const r = rgb[0] / 255, g = rgb[1] / 255, b = rgb[2] / 255;
    for (let y = y0; y <= y1; y++) {
      for (let x = x0; x <= x1; x++) {
        const dx = x + 0.5 - xf.ox, dy = y + 0.5 - xf.oy;
        const fx = dx * xf.c + dy * xf.s + xf.pivotX, ly = -dx * xf.s + dy * xf.c + xf.pivotY;
        const cov = coverage(sh.sdf(fx * xf.flip, ly));
        if (cov <= 0) continue;
        const a = cov * alpha, i = (y * w + x) * 4, k = 1 - a;
        px[i] = r * a + px[i] * k;
        px[i + 1] = g * a + px[i + 1] * k;
        px[i + 2] = b * a + px[i + 2] * k;
        px[i + 3] = a + px[i + 3] * k;
      }
    }
  }

  // Straight-alpha RGBA bytes.
  rgba() {
    const out = Buffer.alloc(this.width * this.height * 4);
    for (let i = 0; i < out.length; i += 4) {
      const a = this.px[i + 3];
      const inv = a > 0 ? 1 / a : 0;
      out[i] = Math.round(clamp01(this.px[i] * inv) * 255);
      out[i + 1] = Math.round(clamp01(this.px[i + 1] * inv) * 255);
      out[i + 2] = Math.round(clamp01(this.px[i + 2] * inv) * 255);
      out[i + 3] = Math.round(clamp01(a) * 255);
    }
    return out;
  }

  // Colour on top (black where transparent), opacity as grey below: the stacked-alpha layout, RGB bytes.
  stackedRgb() {
    const { width: w, height: h } = this;
    const rgba = this.rgba();
    const out = Buffer.alloc(w * h * 2 * 3);
    for (let i = 0, n = w * h; i < n; i++) {
      const a = rgba[i * 4 + 3];
      for (let c = 0; c < 3; c++) {
        out[i * 3 + c] = a ? rgba[i * 4 + c] : 0;
        out[(n + i) * 3 + c] = a;
      }
    }
    return out;
  }
}

const hash = (n) => {
  const x = Math.sin(n * 127.1 + 311.7) * 43758.5453;
  return x - Math.floor(x);
};

const DEFAULT_POSE = {
  dx: 0, lift: 0, sq: 0, tilt: 0, roll: 0, flip: 1,
  eyes: 'open', open: 1, ex: 0, ey: 0, mouth: 'smile',
  armL: 0.2, armR: 0.2, feet: 0, spread: 0, tail: 0.9, ear: 0, tuft: 0, extras: [],
};

const wave01 = (p, n = 1) => Math.sin(TAU * p * n);
const bump = (p, a, b) => (p < a || p > b ? 0 : Math.sin(Math.PI * (p - a) / (b - a)));
const blink = (p, at = 0.7) => (Math.abs(p - at) < 0.035 ? 0.08 : 1);

// One pose per action, p in [0, 1) over one loop of the clip.
const POSES = {
  idle: (p) => ({ sq: 0.035 * wave01(p), open: blink(p), armL: 0.2 + 0.05 * wave01(p), armR: 0.2 + 0.05 * wave01(p), tail: 0.9 + 0.2 * wave01(p) }),
  walk: (p) => walkPose(p, 2, 1),
  walk_right: (p) => ({ ...walkPose(p, 2, 1), ex: 0.8 }),
  walk_left: (p) => ({ ...walkPose(p, 2, -1), ex: 0.8 }),
  run: (p) => ({ ...walkPose(p, 4, 1), lift: 14 * Math.abs(wave01(p, 4)), tilt: 0.16, mouth: 'open', armL: 0.9 * wave01(p, 4), armR: -0.9 * wave01(p, 4) }),
  sleep: (p) => ({ sq: 0.12 + 0.04 * wave01(p), eyes: 'closed', mouth: 'o', armL: 0.1, armR: 0.1, ear: -0.5, tail: 0.2, extras: zzz(p) }),
  look_side: (p) => ({ ex: 0.9 * bump(p, 0.1, 0.9), tilt: 0.06 * bump(p, 0.1, 0.9), open: blink(p, 0.5), mouth: 'flat' }),
  look_up: (p) => ({ ey: -0.9 * bump(p, 0.05, 0.95), tilt: -0.05 * bump(p, 0.05, 0.95), sq: -0.04 * bump(p, 0.05, 0.95), mouth: 'o' }),
  look_down: (p) => ({ ey: 0.9 * bump(p, 0.05, 0.95), sq: 0.05 * bump(p, 0.05, 0.95), mouth: 'flat' }),
  wave: (p) => ({ armR: 2.5 + 0.45 * wave01(p, 3), mouth: 'open', eyes: 'happy', tilt: -0.04 * wave01(p, 3) }),
  wave_bye: (p) => ({ armR: 2.4 + 0.35 * wave01(p, 2), eyes: 'happy', mouth: 'smile', sq: 0.04 * bump(p, 0, 1) }),
  nod: (p) => ({ sq: 0.07 * Math.abs(wave01(p, 2)), ey: 0.5 * Math.abs(wave01(p, 2)), eyes: 'happy' }),
  jump: (p) => ({ lift: 70 * bump(p, 0.2, 0.8), sq: p < 0.2 ? 0.14 * bump(p, 0, 0.2) : p > 0.8 ? 0.12 * bump(p, 0.8, 1) : -0.08, armL: 2.6 * bump(p, 0.2, 0.8), armR: 2.6 * bump(p, 0.2, 0.8), mouth: 'open', ear: 0.5 }),
  yawn: (p) => ({ mouth: bump(p, 0.15, 0.75) > 0.2 ? 'yawn' : 'flat', eyes: bump(p, 0.15, 0.75) > 0.2 ? 'closed' : 'open', open: 0.6, sq: -0.06 * bump(p, 0.15, 0.75), armL: 2.8 * bump(p, 0.15, 0.75), armR: 2.8 * bump(p, 0.15, 0.75) }),
  sit: (p) => ({ sq: 0.12 + 0.025 * wave01(p), spread: 10, open: blink(p, 0.3), armL: 0.35, armR: 0.35, tail: 0.5 + 0.15 * wave01(p) }),
  scratch_head: (p) => ({ armR: 2.95 + 0.12 * wave01(p, 6), ey: -0.5, ex: -0.3, mouth: 'flat', extras: [{ kind: 'drop', x: -44, y: -150, size: 12, alpha: 0.85 }] }),
  stretch: (p) => ({ sq: -0.12 * bump(p, 0.1, 0.9), armL: 3.0 * bump(p, 0.1, 0.9), armR: 3.0 * bump(p, 0.1, 0.9), eyes: 'closed', mouth: 'o', tail: 1.4 }),
  greet_morning: (p) => ({ armR: 2.5 + 0.4 * wave01(p, 3), eyes: 'happy', mouth: 'open', lift: 10 * bump(p, 0.4, 0.6), extras: [{ kind: 'sun', x: 70, y: -180, size: 22 + 3 * wave01(p, 2), alpha: 1 }] }),
  think: (p) => ({ armR: -0.9, ey: -0.7, ex: -0.5, mouth: 'flat', extras: bubbles(p) }),
  fiddle_hair: (p) => ({ armL: 2.8 + 0.15 * wave01(p, 4), tuft: 6 * wave01(p, 4), ex: 0.6, eyes: 'happy', mouth: 'smile' }),
  peek: (p) => ({ dx: -60 + 40 * bump(p, 0.1, 0.9), tilt: 0.28 * bump(p, 0.1, 0.9), ex: 0.9, mouth: 'o' }),
  drink_water: (p) => ({ armR: -0.4 + 2.2 * bump(p, 0.1, 0.9), tilt: -0.08 * bump(p, 0.25, 0.75), eyes: bump(p, 0.25, 0.75) > 0.5 ? 'closed' : 'open', mouth: 'o', cup: true }),
  comfort: (p) => ({ armL: -0.8 + 0.1 * wave01(p, 2), armR: -0.8 + 0.1 * wave01(p, 2), eyes: 'happy', tilt: 0.08 * wave01(p), extras: [{ kind: 'heart', x: 0, y: -170 - 20 * p, size: 26, alpha: 1 - p }] }),
  clap: (p) => ({ armL: -0.55 + 0.45 * Math.abs(wave01(p, 4)), armR: -0.55 + 0.45 * Math.abs(wave01(p, 4)), eyes: 'happy', mouth: 'open', extras: sparks(p, 3) }),
  cheer: (p) => ({ armL: 2.7 + 0.3 * wave01(p, 4), armR: 2.7 - 0.3 * wave01(p, 4), lift: 18 * Math.abs(wave01(p, 2)), mouth: 'open', eyes: 'happy', extras: sparks(p, 4) }),
  surprised: (p) => ({ eyes: 'wide', mouth: 'o', lift: 22 * bump(p, 0, 0.3), armL: 1.6, armR: 1.6, ear: 0.8, extras: [{ kind: 'exclaim', x: 62, y: -175, size: 26, alpha: 1 }] }),
  heart_hands: (p) => ({ armL: 2.6, armR: 2.6, eyes: 'happy', mouth: 'smile', extras: [{ kind: 'heart', x: 0, y: -176, size: 32 + 6 * Math.abs(wave01(p, 2)), alpha: 1 }] }),
  celebrate: (p) => ({ lift: 50 * bump(p, 0.1, 0.6), armL: 2.9, armR: 2.9, mouth: 'open', eyes: 'happy', extras: confetti(p) }),
  blow_kiss: (p) => ({ armR: p < 0.4 ? -0.3 + 1.2 * (p / 0.4) : 1.6, eyes: 'happy', mouth: p < 0.4 ? 'o' : 'smile', extras: p > 0.35 ? [{ kind: 'heart', x: 40 + 120 * (p - 0.35), y: -120 - 40 * (p - 0.35), size: 20, alpha: clamp01(1.4 - p) }] : [] }),
  dance: (p) => ({ tilt: 0.2 * wave01(p, 2), dx: 10 * wave01(p, 2), lift: 10 * Math.abs(wave01(p, 4)), armL: 1.2 + 1.2 * Math.max(0, wave01(p, 2)), armR: 1.2 + 1.2 * Math.max(0, -wave01(p, 2)), eyes: 'happy', mouth: 'open', extras: notes(p) }),
  groom: (p) => ({ armL: -0.2 + 2.0 * bump(p, 0.05, 0.95), eyes: 'closed', mouth: 'o', tilt: -0.06 + 0.04 * wave01(p, 4), tail: 0.6 }),
  scratch: (p) => ({ armR: 0.9 + 0.3 * wave01(p, 8), tilt: -0.12, eyes: 'closed', mouth: 'flat', feet: 4 * wave01(p, 8), ear: -0.3 }),
  lie_down: (p) => ({ sq: 0.3 + 0.025 * wave01(p), open: 0.5, mouth: 'smile', armL: 1.4, armR: 1.4, ear: -0.6, tail: 0.1 + 0.15 * wave01(p) }),
  tail_wag: (p) => ({ tail: 0.9 + 0.8 * wave01(p, 4), tilt: 0.05 * wave01(p, 4), eyes: 'happy', mouth: 'open', dx: 3 * wave01(p, 4) }),
  look_around: (p) => ({ ex: 0.95 * wave01(p), ey: -0.2, tilt: 0.07 * wave01(p), mouth: 'flat', ear: 0.4 }),
  sniff: (p) => ({ tilt: 0.16, lift: 3 * Math.abs(wave01(p, 6)), ey: 0.6, eyes: 'open', open: 0.6, mouth: 'o', ear: 0.3 }),
  play: (p) => ({ armR: 1.0 + 0.8 * Math.max(0, wave01(p, 2)), ex: 0.8, ey: 0.2 - 0.6 * Math.abs(wave01(p, 2)), mouth: 'open', eyes: 'open', extras: [{ kind: 'ball', x: 80, y: -16 - 50 * Math.abs(wave01(p, 2)), size: 14, alpha: 1 }] }),
  alert: (p) => ({ eyes: 'wide', ear: 1, lift: 4 * bump(p, 0, 0.2), mouth: 'flat', tail: 1.5, extras: [{ kind: 'exclaim', x: 60, y: -170, size: 22, alpha: 1 }] }),
  roll: (p) => ({ roll: TAU * p, eyes: 'happy', mouth: 'open', lift: 6, armL: 1.5, armR: 1.5 }),
  pounce: (p) => ({ sq: p < 0.45 ? 0.2 * bump(p, 0, 0.9) : -0.05, lift: 55 * bump(p, 0.45, 0.95), dx: p < 0.45 ? -6 : -6 + 60 * bump(p, 0.45, 1.45), tilt: p < 0.45 ? 0.1 : 0.3 * bump(p, 0.45, 0.95), eyes: 'wide', mouth: 'open', ear: 1 }),
  zoomies: (p) => ({ ...walkPose(p, 6, 1), dx: 36 * wave01(p), flip: Math.cos(TAU * p) >= 0 ? 1 : -1, tilt: 0.2, mouth: 'open', extras: speedLines(p) }),
};

function walkPose(p, steps, flip) {
  const s = wave01(p, steps);
  return { flip, lift: 6 * Math.abs(s), tilt: 0.06 * s, feet: 9 * s, armL: 0.2 + 0.6 * s, armR: 0.2 - 0.6 * s, ex: 0.4, tail: 0.9 + 0.3 * s };
}

const zzz = (p) => [0, 1, 2].map((i) => {
  const q = (p + i / 3) % 1;
  return { kind: 'z', x: 40 + 30 * q, y: -140 - 70 * q, size: 10 + 10 * q, alpha: clamp01(Math.sin(Math.PI * q) * 1.2) };
});
const bubbles = (p) => [0, 1, 2].map((i) => ({ kind: 'bubble', x: 50 + i * 16, y: -150 - i * 20, size: 5 + i * 4, alpha: clamp01((p * 3 - i) * 1.5) }));
const sparks = (p, n) => Array.from({ length: n }, (_, i) => {
  const q = (p * 2 + i / n) % 1;
  return { kind: 'spark', x: -90 + 180 * hash(i + 1), y: -190 + 60 * hash(i + 7), size: 10 * Math.sin(Math.PI * q), alpha: 1 };
});
const confetti = (p) => Array.from({ length: 18 }, (_, i) => ({
  kind: 'confetti', x: -110 + 220 * hash(i * 3 + 1), y: -240 + ((hash(i * 5 + 2) * 240 + p * 240) % 240),
  size: 5, angle: TAU * (hash(i) + p * 2), color: [[240, 80, 90], [80, 180, 240], [250, 210, 60], [120, 210, 110]][i % 4], alpha: 1,
}));
const notes = (p) => [0, 1].map((i) => {
  const q = (p + i / 2) % 1;
  return { kind: 'note', x: (i ? -1 : 1) * (70 + 10 * q), y: -120 - 60 * q, size: 12, alpha: Math.sin(Math.PI * q) };
});
const speedLines = (p) => [0, 1, 2].map((i) => ({ kind: 'speed', x: -100, y: -40 - i * 28, size: 30 + 20 * hash(i + Math.floor(p * 10)), alpha: 0.6 }));

export function poseFor(action, p) {
  const make = POSES[action] ?? POSES.idle;
  return { ...DEFAULT_POSE, ...make(p) };
}

export const knownPoses = () => Object.keys(POSES);

const darker = (rgb, f = 0.75) => rgb.map((c) => Math.round(c * f));
const WHITE = [255, 255, 255];
const INK = [40, 32, 30];

// Draws one frame of the critter standing at the bottom centre of the canvas.
export function drawCritter(canvas, { kind, palette }, pose) {
  const ground = canvas.height - 22;
  const rx = 58 * (1 + pose.sq), ry = 54 * (1 - pose.sq);
  const cy = -6 - ry;
  const rollPivot = pose.roll ? { pivotX: 0, pivotY: cy, oyShift: cy } : { pivotX: 0, pivotY: 0, oyShift: 0 };
  const baseX = canvas.width / 2 + pose.dx;
  const body = placement({
    ox: baseX, oy: ground - pose.lift + rollPivot.oyShift, angle: pose.tilt + pose.roll, flip: pose.flip,
    pivotX: rollPivot.pivotX, pivotY: rollPivot.pivotY,
  });
  const flat = placement({ ox: baseX, oy: ground, flip: pose.flip });
  const fill = (sh, rgb, a = 1, xf = body) => canvas.fill(sh, rgb, a, xf);
  const outlined = (make, rgb, thickness = 3) => {
    fill(make(thickness), palette.outline);
    fill(make(0), rgb);
  };

  // Soft shadow: the half-transparent pixels that prove the clip's alpha is real.
  const shadowScale = Math.max(0.35, 1 - pose.lift / 140);
  canvas.fill(shape.ellipse(0, 2, 60 * shadowScale * (1 + pose.sq), 9 * shadowScale), [0, 0, 0], 0.28 * shadowScale, flat);

  if (kind === 'pet') {
    const tx = -rx + 8, ty = cy + 24, len = 34;
    const ex = tx - len * Math.cos(pose.tail), ey = ty - len * Math.sin(pose.tail);
    outlined((t) => shape.capsule(tx, ty, ex, ey, 7 + t), palette.body);
  }
  for (const side of [-1, 1]) {
    const fx = side * (24 + pose.spread) + (side === 1 ? pose.feet : -pose.feet);
    outlined((t) => shape.ellipse(fx, -7, 16 + t, 9 + t), darker(palette.body, 0.88));
  }
  if (kind === 'pet') {
    for (const side of [-1, 1]) {
      const up = 0.6 + 0.4 * pose.ear;
      const bx = side * 30, by = cy - ry * 0.72;
      const tip = [side * (44 + 6 * (1 - up)), by - 30 * up - 6];
      outlined((t) => shape.polygon([[bx - 16 - t, by + 8 + t], [bx + 16 + t, by + 8 + t], [tip[0], tip[1] - t * 1.5]]), palette.body);
      fill(shape.polygon([[bx - 8, by + 4], [bx + 8, by + 4], [tip[0] * 0.9 + bx * 0.1, tip[1] + 10]]), palette.cheek, 0.7);
    }
  }
  outlined((t) => shape.ellipse(0, cy, rx + t, ry + t), palette.body);
  fill(shape.ellipse(0, cy + ry * 0.38, rx * 0.58, ry * 0.48), palette.belly);
  if (kind !== 'pet') {
    const top = cy - ry;
    outlined((t) => shape.capsule(0, top + 4, 5 + pose.tuft, top - 12, 4 + t), darker(palette.body, 0.85));
  }

  // Face.
  const eyeY = cy - 10 + pose.ey * 8;
  for (const side of [-1, 1]) {
    const x = side * 21 + pose.ex * 9;
    if (pose.eyes === 'closed' || pose.open < 0.15) {
      fill(shape.arc(x, eyeY - 3, 7, 3.2, 0.3, Math.PI - 0.3), INK);
    } else if (pose.eyes === 'happy') {
      fill(shape.arc(x, eyeY + 3, 7, 3.2, Math.PI + 0.3, TAU - 0.3), INK);
    } else {
      const wide = pose.eyes === 'wide' ? 1.3 : 1;
      fill(shape.ellipse(x, eyeY, 7 * wide, 9.5 * wide * pose.open), INK);
      fill(shape.circle(x + 2.5, eyeY - 3.5 * pose.open, 2.6 * wide), WHITE);
    }
    fill(shape.ellipse(side * 36 + pose.ex * 5, cy + 10, 9, 5.5), palette.cheek, 0.55);
  }
  const mx = pose.ex * 5, my = cy + 14 + pose.ey * 4;
  const mouthColor = [150, 50, 60];
  switch (pose.mouth) {
    case 'open':
      fill(shape.ellipse(mx, my + 4, 9, 8), mouthColor);
      fill(shape.ellipse(mx, my + 8, 5, 3), [240, 130, 140]);
      break;
    case 'yawn':
      fill(shape.ellipse(mx, my + 6, 10, 14), mouthColor);
      fill(shape.ellipse(mx, my + 14, 6, 4), [240, 130, 140]);
      break;
    case 'o':
      fill(shape.ellipse(mx, my + 4, 4.5, 5.5), mouthColor);
      break;
    case 'flat':
      fill(shape.capsule(mx - 6, my + 4, mx + 6, my + 4, 1.7), INK);
      break;
    default:
      fill(shape.arc(mx, my - 2, 8, 3, 0.45, Math.PI - 0.45), INK);
  }

  if (kind !== 'pet') {
    for (const side of [-1, 1]) {
      const a = side === 1 ? pose.armR : pose.armL;
      const sx = side * rx * 0.86, sy = cy + 8;
      const hx = sx + side * 30 * Math.sin(a), hy = sy + 30 * Math.cos(a);
      outlined((t) => shape.capsule(sx, sy, hx, hy, 8 + t), palette.body);
      if (pose.cup && side === 1) {
        fill(shape.polygon([[hx - 9, hy - 16], [hx + 9, hy - 16], [hx + 7, hy + 6], [hx - 7, hy + 6]]), [120, 190, 240], 0.9);
        fill(shape.polygon([[hx - 7, hy - 6], [hx + 7, hy - 6], [hx + 6, hy + 5], [hx - 6, hy + 5]]), [60, 130, 230], 0.9);
      }
    }
  } else if (pose.cup) {
    fill(shape.ellipse(rx * 0.2, -10, 18, 7), [90, 150, 230], 0.9, flat);
  }

  for (const e of pose.extras) drawExtra(canvas, flat, e);
}

function drawExtra(canvas, xf, e) {
  const fill = (sh, rgb, a = e.alpha) => canvas.fill(sh, rgb, a, xf);
  const { x, y, size: s } = e;
  if (!(e.alpha > 0) || !(s > 0)) return;
  switch (e.kind) {
    case 'z':
      fill(shape.capsule(x - s / 2, y - s / 2, x + s / 2, y - s / 2, 2), [90, 110, 200]);
      fill(shape.capsule(x + s / 2, y - s / 2, x - s / 2, y + s / 2, 2), [90, 110, 200]);
      fill(shape.capsule(x - s / 2, y + s / 2, x + s / 2, y + s / 2, 2), [90, 110, 200]);
      break;
    case 'heart':
      fill(shape.heart(x, y, s), [235, 70, 100]);
      break;
    case 'drop':
      fill(shape.circle(x, y + s * 0.3, s * 0.45), [90, 160, 240]);
      fill(shape.polygon([[x - s * 0.42, y + s * 0.2], [x + s * 0.42, y + s * 0.2], [x, y - s * 0.6]]), [90, 160, 240]);
      break;
    case 'sun':
      for (let i = 0; i < 8; i++) {
        const a = (TAU * i) / 8;
        fill(shape.capsule(x + Math.cos(a) * s * 1.15, y + Math.sin(a) * s * 1.15, x + Math.cos(a) * s * 1.5, y + Math.sin(a) * s * 1.5, 2.5), [250, 190, 40]);
      }
      fill(shape.circle(x, y, s), [252, 206, 60]);
      break;
    case 'bubble':
      fill(shape.circle(x, y, s + 2), [120, 120, 140]);
      fill(shape.circle(x, y, s), [250, 250, 255]);
      break;
    case 'spark':
      fill(shape.ellipse(x, y, s, s * 0.22), [250, 210, 60]);
      fill(shape.ellipse(x, y, s * 0.22, s), [250, 210, 60]);
      break;
    case 'confetti':
      fill(shape.ellipse(x, y, s, s * 0.45, e.angle), e.color);
      break;
    case 'note':
      fill(shape.ellipse(x, y, s * 0.5, s * 0.38, -0.4), [60, 60, 90]);
      fill(shape.capsule(x + s * 0.42, y, x + s * 0.42, y - s * 1.4, 1.6), [60, 60, 90]);
      break;
    case 'exclaim':
      fill(shape.capsule(x, y - s * 0.6, x, y + s * 0.15, s * 0.14), [230, 60, 50]);
      fill(shape.circle(x, y + s * 0.5, s * 0.14), [230, 60, 50]);
      break;
    case 'ball':
      fill(shape.circle(x, y, s), [230, 80, 80]);
      fill(shape.capsule(x - s * 0.9, y, x + s * 0.9, y, s * 0.22), [255, 240, 240]);
      break;
    case 'speed':
      fill(shape.capsule(x - s, y, x, y, 2.2), [120, 120, 130]);
      break;
    default:
      break;
  }
}
