// Builds small binary glTF files for the sample 3D pet: a round body with eyes, and one clip per file.

const TAU = Math.PI * 2;

function sphere(cx, cy, cz, rx, ry, rz, lat = 12, lon = 18) {
  const pos = [], nor = [], idx = [];
  for (let i = 0; i <= lat; i++) {
    const th = (Math.PI * i) / lat;
    for (let j = 0; j <= lon; j++) {
      const ph = (TAU * j) / lon;
      const nx = Math.sin(th) * Math.cos(ph), ny = Math.cos(th), nz = Math.sin(th) * Math.sin(ph);
      pos.push(cx + rx * nx, cy + ry * ny, cz + rz * nz);
      const l = Math.hypot(nx / rx, ny / ry, nz / rz) || 1;
      nor.push(nx / rx / l, ny / ry / l, nz / rz / l);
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
export function buildGlb({ color, clip, shape = 'critter', clips = [] }) {
  const body = sphere(0, 0.5, 0, 0.5, 0.46, 0.5);
  const eyes = merge([sphere(-0.44, 0.62, -0.16, 0.06, 0.08, 0.06, 6, 8), sphere(-0.44, 0.62, 0.16, 0.06, 0.08, 0.06, 6, 8)]);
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
  const json = {
    asset: { version: '2.0', generator: 'CritterPal development service' },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ name: 'critter', mesh: 0 }],
    materials: [
      { name: 'body', pbrMetallicRoughness: { baseColorFactor: [...color, 1], metallicFactor: 0, roughnessFactor: 0.8 } },
      { name: 'eyes', pbrMetallicRoughness: { baseColorFactor: [0.08, 0.06, 0.06, 1], metallicFactor: 0, roughnessFactor: 0.4 } },
    ],
    meshes: [{ name: 'critter', primitives: shape === 'cube' ? [primitive(cube(), 0)] : [primitive(body, 0), primitive(eyes, 1)] }],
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
