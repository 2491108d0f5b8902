// The cheapest pages that show the sample sprite's clip with transparency: the baselines the program is measured
// against. Each is a page script (run inside the program through WebDriver, or inline in a bare web view's page)
// that takes the clip from `src` (a page expression giving a URL) and shows it in `box`, counting the frames it
// puts on screen in `window.__frames`.
//   stacked: the stacked clip in a hidden video, one texture updated in place on each new frame, one quad drawn;
//   decoded: the stacked clip decoded by the page (WebCodecs) as the program does, drawn by the same quad;
//   webm:    the WebM clip in a plain video element, which shows its own alpha.

/** Where the program's sprite stands in a window of this size: feet 100 px above the bottom, centred, at the
 *  default scale 0.7 of its 260 px. */
export function spriteBox(width, height, scale = 0.7) {
  const size = Math.round(260 * scale);
  return { left: Math.round(width / 2 - size / 2), top: height - 100 - size, size };
}

const clipVideo = (src) => `
  const video = document.createElement('video');
  video.muted = true; video.loop = true; video.playsInline = true;
  video.src = URL.createObjectURL(await (await fetch(${src})).blob());`;

// One texture updated in place and one quad drawn from colour above mask; `draw(source)` uploads a frame and draws it.
const stackedQuad = (box, width, height) => `
  const w = Math.min(${width}, ${box.size}), h = Math.min(${height} / 2, ${box.size});
  const canvas = document.createElement('canvas');
  canvas.width = w; canvas.height = h;
  canvas.style.cssText = 'position:fixed;left:${box.left}px;top:${box.top}px;width:${box.size}px;height:${box.size}px';
  document.body.appendChild(canvas);
  const gl = canvas.getContext('webgl', { premultipliedAlpha: true, antialias: false, depth: false, stencil: false });
  const sh = (type, text) => { const s = gl.createShader(type); gl.shaderSource(s, text); gl.compileShader(s); return s; };
  const prog = gl.createProgram();
  gl.attachShader(prog, sh(gl.VERTEX_SHADER, 'attribute vec2 p;varying vec2 v;void main(){v=vec2(p.x*.5+.5,.5-p.y*.5);gl_Position=vec4(p,0.,1.);}'));
  gl.attachShader(prog, sh(gl.FRAGMENT_SHADER, 'precision mediump float;uniform sampler2D t;varying vec2 v;void main(){vec3 c=texture2D(t,vec2(v.x,v.y*.5)).rgb;float a=texture2D(t,vec2(v.x,.5+v.y*.5)).r;gl_FragColor=vec4(c*a,a);}'));
  gl.linkProgram(prog); gl.useProgram(prog);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1,-1,1,-1,-1,1,1,1]), gl.STATIC_DRAW);
  gl.enableVertexAttribArray(0); gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  for (const [k, v] of [[gl.TEXTURE_MIN_FILTER, gl.LINEAR], [gl.TEXTURE_MAG_FILTER, gl.LINEAR], [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]]) gl.texParameteri(gl.TEXTURE_2D, k, v);
  let sized = false;
  window.__frames = 0;
  const draw = (source) => {
    if (sized) gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGB, gl.UNSIGNED_BYTE, source);
    else gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, gl.RGB, gl.UNSIGNED_BYTE, source);
    sized = true;
    gl.viewport(0, 0, w, h);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    window.__frames += 1;
  };`;

export const stackedScript = (src, box) => `${clipVideo(src)}
  video.style.display = 'none';
  document.body.appendChild(video);
  await video.play();
  await new Promise((r) => video.readyState >= 1 ? r() : video.addEventListener('loadedmetadata', r, { once: true }));
  ${stackedQuad(box, 'video.videoWidth', 'video.videoHeight')}
  const frame = () => {
    draw(video);
    video.requestVideoFrameCallback(frame);
  };
  video.requestVideoFrameCallback(frame);`;

/** The same clip decoded by the page's own clip reader and decoded-clip player (`kit`: their bundled source, which
 *  defines `__clipKit`), drawn by the same quad: what the program does, without the rest of the program. */
export const decodedStackedScript = (src, box, kit) => `${kit}
  const { readMp4VideoTrack, DecodedClip, webCodecsDecoders } = __clipKit;
  const bytes = new Uint8Array(await (await fetch(${src})).arrayBuffer());
  const track = readMp4VideoTrack(bytes);
  ${stackedQuad(box, 'track.width', 'track.height')}
  const timers = { setTimeout: (cb, ms) => setTimeout(cb, ms), clearTimeout: (h) => clearTimeout(h) };
  const clip = new DecodedClip(track, bytes, { timers, now: () => performance.now(), decoders: webCodecsDecoders() });
  clip.onFrame = (f) => draw(f);
  if (await clip.start(5000) !== 'playing') throw new Error('the clip did not start');
  clip.play();`;

export const webmScript = (src, box) => `${clipVideo(src)}
  video.style.cssText = 'position:fixed;left:${box.left}px;top:${box.top}px;width:${box.size}px;height:${box.size}px;object-fit:contain';
  document.body.appendChild(video);
  await video.play();
  // Frames presented, as the runtime counts its own: one per frame callback.
  window.__frames = 0;
  const presented = () => {
    window.__frames += 1;
    video.requestVideoFrameCallback(presented);
  };
  video.requestVideoFrameCallback(presented);`;

/** A whole page for a bare web view running `script` (empty: a still page), with a transparent background. */
export const barePage = (script = '') => `<!DOCTYPE html><html><head><title>baseline</title>
<style>html,body{margin:0;background:transparent;overflow:hidden}</style></head><body>
<script>(async () => { ${script} })().catch((e) => { document.title = 'failed: ' + e; });</script></body></html>`;
