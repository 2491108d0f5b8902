// Builds small binary glTF files for the sample 3D pet: the same green creature as its card's picture (a round
// body with a belly, pointed ears, a face of eyes, cheeks and a smile, feet and a tail), and one clip per file.

const TAU = Math.PI * 2;

const vec = {
  add: (a, b) => [a[0] + b[0], a[1] + b[1], a[2] + b[2]],
  scale: (a, k) => [a[0] * k, a[1] * k, a[2] * k],
  cross: (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]],
  norm: (a) => { const l = Math.hypot(...a) || 1; return [a[0] / l, a[1] / l, a[2] / l]; },
  mix: (...terms) => terms.reduce((sum, [v, k]) => [sum[0] + v[0] * k, sum[1] + v[1] * k, sum[2] + v[2] * k], [0, 0, 0]),
};

// An ellipsoid with its own axes (unit vectors ax, ay, az; radii along each).
function ellipsoid(center, radii, axes = [[1, 0, 0], [0, 1, 0], [0, 0, 1]], lat = 16, lon = 24) {
  const pos = [], nor = [], idx = [];
  const [rx, ry, rz] = radii, [ax, ay, az] = axes;
  for (let i = 0; i <= lat; i++) {
    const th = (Math.PI * i) / lat;
    for (let j = 0; j <= lon; j++) {
      const ph = (TAU * j) / lon;
      const u = [Math.sin(th) * Math.cos(ph), Math.cos(th), Math.sin(th) * Math.sin(ph)];
      pos.push(...vec.add(center, vec.mix([ax, rx * u[0]], [ay, ry * u[1]], [az, rz * u[2]])));
      nor.push(...vec.norm(vec.mix([ax, u[0] / rx], [ay, u[1] / ry], [az, u[2] / rz])));
    }
  }
  for (let i = 0; i < lat; i++) {
    for (let j = 0; j < lon; j++) {
      const a = i * (lon + 1) + j, b = a + lon + 1;
      idx.push(a, b, a + 1, b, b + 1, a + 1);
    }
  }
  return { pos, nor, idx };
}

// A cone from a base centre along `axis`, its cross-section an ellipse (r1 along `side`, r2 across), closed below.
function cone(base, axis, side, height, r1, r2, segments = 24) {
  const up = vec.norm(axis), e1 = vec.norm(side), e2 = vec.norm(vec.cross(up, e1));
  const pos = [], nor = [], idx = [];
  const tip = vec.add(base, vec.scale(up, height));
  const slope = Math.max(r1, r2) / height;
  for (let j = 0; j <= segments; j++) {
    const a = (TAU * j) / segments, c = Math.cos(a), s = Math.sin(a);
    const rim = vec.add(base, vec.mix([e1, r1 * c], [e2, r2 * s]));
    const n = vec.norm(vec.mix([e1, c / r1], [e2, s / r2], [up, slope / Math.max(r1, r2)]));
    pos.push(...rim, ...tip);
    nor.push(...n, ...n);
  }
  for (let j = 0; j < segments; j++) idx.push(2 * j, 2 * j + 2, 2 * j + 1);
  const centre = pos.length / 3;
  pos.push(...base);
  nor.push(...vec.scale(up, -1));
  for (let j = 0; j < segments; j++) idx.push(centre, 2 * j + 2, 2 * j);
  return { pos, nor, idx };
}

// The body's surface point in a direction from its centre (unit vector), and the outward normal there.
function onSurface(center, radii, dir) {
  const d = vec.norm(dir);
  const t = 1 / Math.hypot(d[0] / radii[0], d[1] / radii[1], d[2] / radii[2]);
  const point = vec.add(center, vec.scale(d, t));
  return { point, normal: vec.norm([d[0] / radii[0] ** 2, d[1] / radii[1] ** 2, d[2] / radii[2] ** 2]) };
}

// A patch lying on the surface: flattened along the normal, its long side level.
function patchAxes(normal) {
  const across = vec.norm(vec.cross([0, 1, 0], normal));
  return [across, vec.norm(vec.cross(normal, across)), normal];
}

// sRGB 0-255 to the linear factors glTF colours are given in.
const linear = (rgb) => rgb.map((c) => ((c / 255 + 0.055) / 1.055) ** 2.4);

// The critter faces the camera three quarters, looking along negative x as its manifest says.
function critterParts(palette) {
  const center = [0, 0.5, 0], radii = [0.5, 0.47, 0.46];
  const yaw = (35 * Math.PI) / 180;
  const front = [-Math.sin(yaw), 0, Math.cos(yaw)];
  const side = [Math.cos(yaw), 0, Math.sin(yaw)];
  const up = [0, 1, 0];
  const at = (f, s, u) => onSurface(center, radii, vec.mix([front, f], [side, s], [up, u]));
  const patch = (f, s, u, r, lift = 0) => {
    const { point, normal } = at(f, s, u);
    return ellipsoid(vec.add(point, vec.scale(normal, lift)), r, patchAxes(normal), 10, 16);
  };
  const body = ellipsoid(center, radii, undefined, 32, 48);
  const belly = patch(1, 0, -0.45, [0.27, 0.25, 0.06], -0.02);
  const eyes = [], shine = [], cheeks = [], mouth = [];
  for (const s of [-0.36, 0.36]) {
    eyes.push(patch(1, s, 0.32, [0.055, 0.078, 0.035], -0.005));
    const { point, normal } = at(1, s + 0.05, 0.38);
    shine.push(ellipsoid(vec.add(point, vec.scale(normal, 0.025)), [0.02, 0.02, 0.01], patchAxes(normal), 8, 12));
    cheeks.push(patch(1, s * 1.55, 0.12, [0.075, 0.045, 0.02], -0.008));
  }
  for (let k = -6; k <= 6; k++) {
    const s = (k / 6) * 0.12;
    const { point, normal } = at(1, s, 0.16 - 0.09 * (1 - (k / 6) ** 2));
    mouth.push(ellipsoid(vec.add(point, vec.scale(normal, -0.004)), [0.014, 0.014, 0.01], patchAxes(normal), 6, 8));
  }
  const ears = [], innerEars = [];
  for (const s of [-1, 1]) {
    const { point, normal } = at(0.15, 0.45 * s, 0.85);
    const axis = vec.norm(vec.mix([normal, 1], [up, 0.6], [side, 0.25 * s]));
    const base = vec.add(point, vec.scale(axis, -0.05));
    ears.push(cone(base, axis, side, 0.3, 0.13, 0.06));
    innerEars.push(cone(vec.add(base, vec.scale(front, 0.045)), axis, side, 0.22, 0.075, 0.025));
  }
  const feet = [];
  for (const s of [-0.22, 0.22]) {
    const c = vec.add([0, 0.06, 0], vec.mix([front, 0.26], [side, s]));
    feet.push(ellipsoid(c, [0.14, 0.07, 0.11], [side, up, front], 12, 18));
  }
  const tail = [];
  for (let i = 0; i <= 12; i++) {
    const t = i / 12;
    const c = vec.add(center, vec.mix([front, -0.42 - 0.18 * t], [up, -0.25 + 0.45 * t * t], [side, -0.05 * t]));
    const r = 0.085 - 0.04 * t;
    tail.push(ellipsoid(c, [r, r, r], undefined, 8, 12));
  }
  return [
    { name: 'body', color: palette.body, rough: 0.75, parts: [body, ...tail] },
    { name: 'belly', color: palette.belly, rough: 0.8, parts: [belly] },
    { name: 'ears', color: palette.body, rough: 0.75, parts: ears },
    { name: 'inner ears', color: palette.cheek, rough: 0.8, parts: innerEars },
    { name: 'feet', color: palette.body.map((c) => Math.round(c * 0.88)), rough: 0.8, parts: feet },
    { name: 'eyes', color: [40, 32, 30], rough: 0.3, parts: [...eyes, ...mouth] },
    { name: 'shine', color: [255, 255, 255], rough: 0.2, parts: shine },
    { name: 'cheeks', color: palette.cheek, rough: 0.9, parts: cheeks },
  ].map((m) => ({ ...m, mesh: merge(m.parts) }));
}

function merge(parts) {
  const out = { pos: [], nor: [], idx: [] };
  for (const p of parts) {
    const base = out.pos.length / 3;
    out.pos.push(...p.pos);
    out.nor.push(...p.nor);
    out.idx.push(...p.idx.map((i) => i + base));
  }
  return out;
}

// Keyframes per clip: node transforms over time (seconds).
const CLIPS = {
  idle: { times: [0, 1, 2], scale: [[1, 1, 1], [1.04, 0.96, 1.04], [1, 1, 1]] },
  walk: { times: [0, 0.25, 0.5, 0.75, 1], translation: [[0, 0, 0], [0, 0.12, 0], [0, 0, 0], [0, 0.12, 0], [0, 0, 0]], rotationZ: [0, 0.08, 0, -0.08, 0] },
  sleep: { times: [0, 1.5, 3], scale: [[1.05, 0.9, 1.05], [1.08, 0.86, 1.08], [1.05, 0.9, 1.05]] },
  jump: { times: [0, 0.2, 0.5, 0.8, 1], translation: [[0, 0, 0], [0, -0.05, 0], [0, 0.6, 0], [0, 0.05, 0], [0, 0, 0]] },
  wave: { times: [0, 0.3, 0.6, 0.9, 1.2], rotationZ: [0, 0.15, -0.15, 0.15, 0] },
};

export const clipNames = () => Object.keys(CLIPS);

// A cube of edge 1 centred on the origin, for tests that measure pixels per world unit.
function cube() {
  const pos = [], nor = [], idx = [];
  for (const [axis, sign] of [[0, 1], [0, -1], [1, 1], [1, -1], [2, 1], [2, -1]]) {
    const u = (axis + 1) % 3, v = (axis + 2) % 3, base = pos.length / 3;
    for (const [a, b] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
      const p = [0, 0, 0];
      p[axis] = 0.5 * sign; p[u] = 0.5 * a; p[v] = 0.5 * b;
      const n = [0, 0, 0];
      n[axis] = sign;
      pos.push(...p);
      nor.push(...n);
    }
    idx.push(...(sign > 0 ? [0, 1, 2, 0, 2, 3] : [0, 2, 1, 0, 3, 2]).map((i) => i + base));
  }
  return { pos, nor, idx };
}

const quatZ = (a) => [0, 0, Math.sin(a / 2), Math.cos(a / 2)];

// shape "cube" with `clips` ([{ name, duration }]) makes the test models: one file, several named clips.
export function buildGlb({ color, palette, clip, shape = 'critter', clips = [] }) {
  const chunks = [];
  const views = [], accessors = [];
  let offset = 0;
  const add = (typed, target) => {
    const bytes = Buffer.from(typed.buffer, typed.byteOffset, typed.byteLength);
    const pad = (4 - (bytes.length % 4)) % 4;
    chunks.push(bytes, Buffer.alloc(pad));
    views.push({ buffer: 0, byteOffset: offset, byteLength: bytes.length, ...(target ? { target } : {}) });
    offset += bytes.length + pad;
    return views.length - 1;
  };
  const accessor = (values, type, componentType, target, withBounds) => {
    const typed = componentType === 5123 ? new Uint16Array(values) : new Float32Array(values);
    const size = { SCALAR: 1, VEC3: 3, VEC4: 4 }[type];
    const a = { bufferView: add(typed, target), componentType, count: values.length / size, type };
    if (withBounds) {
      a.min = Array.from({ length: size }, (_, k) => Math.min(...values.filter((_, i) => i % size === k)));
      a.max = Array.from({ length: size }, (_, k) => Math.max(...values.filter((_, i) => i % size === k)));
    }
    accessors.push(a);
    return accessors.length - 1;
  };
  const primitive = (m, material) => ({
    attributes: { POSITION: accessor(m.pos, 'VEC3', 5126, 34962, true), NORMAL: accessor(m.nor, 'VEC3', 5126, 34962, false) },
    indices: accessor(m.idx, 'SCALAR', 5123, 34963, false),
    material,
  });
  const looks = shape === 'cube'
    ? [{ name: 'cube', factor: [...color, 1], rough: 0.8, mesh: cube() }]
    : critterParts(palette).map((m) => ({ ...m, factor: [...linear(m.color), 1] }));
  const json = {
    asset: { version: '2.0', generator: 'CritterPal development service' },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ name: 'critter', mesh: 0 }],
    materials: looks.map((m) => ({ name: m.name, pbrMetallicRoughness: { baseColorFactor: m.factor, metallicFactor: 0, roughnessFactor: m.rough } })),
    meshes: [{ name: 'critter', primitives: looks.map((m, i) => primitive(m.mesh, i)) }],
  };
  if (clips.length) {
    json.animations = clips.map(({ name, duration }) => {
      const input = accessor([0, duration], 'SCALAR', 5126, undefined, true);
      const output = accessor([1, 1, 1, 1, 1, 1], 'VEC3', 5126, undefined, false);
      return { name, samplers: [{ input, output, interpolation: 'LINEAR' }], channels: [{ sampler: 0, target: { node: 0, path: 'scale' } }] };
    });
  }
  if (clip) {
    const k = CLIPS[clip];
    const input = accessor(k.times, 'SCALAR', 5126, undefined, true);
    const samplers = [], channels = [];
    const track = (path, values, type) => {
      samplers.push({ input, output: accessor(values.flat(), type, 5126, undefined, false), interpolation: 'LINEAR' });
      channels.push({ sampler: samplers.length - 1, target: { node: 0, path } });
    };
    if (k.scale) track('scale', k.scale, 'VEC3');
    if (k.translation) track('translation', k.translation, 'VEC3');
    if (k.rotationZ) track('rotation', k.rotationZ.map(quatZ), 'VEC4');
    json.animations = [{ name: clip, samplers, channels }];
  }
  const bin = Buffer.concat(chunks);
  json.buffers = [{ byteLength: bin.length }];
  json.bufferViews = views;
  json.accessors = accessors;
  let text = Buffer.from(JSON.stringify(json), 'utf8');
  text = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
  const header = Buffer.alloc(12);
  header.write('glTF', 0, 'ascii');
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + text.length + 8 + bin.length, 8);
  const chunkHead = (len, type) => {
    const b = Buffer.alloc(8);
    b.writeUInt32LE(len, 0);
    b.write(type, 4, 'ascii');
    return b;
  };
  return Buffer.concat([header, chunkHead(text.length, 'JSON'), text, chunkHead(bin.length, 'BIN\0'), bin]);
}
