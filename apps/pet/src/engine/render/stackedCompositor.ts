// The WebGL program that turns a stacked-alpha frame (colour above, mask below, mask in red) into a
// premultiplied RGBA picture. One quad, one texture re-filled in place; nothing is drawn unless asked.

const VERTEX_SHADER = `
attribute vec2 p;
varying vec2 v;
void main() {
  v = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
  gl_Position = vec4(p, 0.0, 1.0);
}`;

// Lookups stay half a texel inside their half, so linear filtering never mixes mask rows into colour or back.
const FRAGMENT_SHADER = `
precision mediump float;
uniform sampler2D frame;
uniform float halfTexel;
varying vec2 v;
void main() {
  vec3 c = texture2D(frame, vec2(v.x, clamp(v.y * 0.5, halfTexel, 0.5 - halfTexel))).rgb;
  float a = texture2D(frame, vec2(v.x, clamp(0.5 + v.y * 0.5, 0.5 + halfTexel, 1.0 - halfTexel))).r;
  gl_FragColor = vec4(c * a, a);
}`;

export const CONTEXT_ATTRIBUTES: WebGLContextAttributes = {
  alpha: true,
  premultipliedAlpha: true,
  antialias: false,
  depth: false,
  stencil: false,
  preserveDrawingBuffer: false,
  powerPreference: 'low-power',
};

/** A frame to draw: a video element's present frame, or a frame the page decoded (a VideoFrame). */
export type CompositorSource = HTMLVideoElement | { readonly displayWidth: number; readonly displayHeight: number };

const sizeOf = (source: CompositorSource): [number, number] =>
  source instanceof HTMLVideoElement ? [source.videoWidth, source.videoHeight] : [source.displayWidth, source.displayHeight];

/** What the sprite runtime needs of a compositor; tests give their own. */
export interface FrameCompositor {
  readonly canvas: HTMLCanvasElement;
  readonly gl: WebGLRenderingContext | null;
  /** Uploads the source's current frame and draws it; throws when the upload fails. */
  drawFrame(source: CompositorSource): void;
  /** Drawing-buffer size in device pixels; a change clears the canvas, so it is done only on a real change. */
  resize(width: number, height: number): void;
  /** Rebuilds the GL objects after the context came back; false when that failed. */
  restore(): boolean;
  /** Gives back the frame texture's storage and the drawing buffer while nothing is shown; the next draw refills them. */
  releaseFrames(): void;
  /** Frees the GL objects and gives the context back to the web view. */
  release(): void;
}

interface GlObjects {
  program: WebGLProgram;
  buffer: WebGLBuffer;
  texture: WebGLTexture;
  halfTexel: WebGLUniformLocation | null;
}

function compile(gl: WebGLRenderingContext, type: number, text: string): WebGLShader | null {
  const shader = gl.createShader(type);
  if (!shader) return null;
  gl.shaderSource(shader, text);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    gl.deleteShader(shader);
    return null;
  }
  return shader;
}

function build(gl: WebGLRenderingContext): GlObjects | null {
  const vs = compile(gl, gl.VERTEX_SHADER, VERTEX_SHADER);
  const fs = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT_SHADER);
  const program = gl.createProgram();
  if (!vs || !fs || !program) return null;
  gl.attachShader(program, vs);
  gl.attachShader(program, fs);
  gl.linkProgram(program);
  gl.deleteShader(vs);
  gl.deleteShader(fs);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    gl.deleteProgram(program);
    return null;
  }
  gl.useProgram(program);
  const buffer = gl.createBuffer();
  const texture = gl.createTexture();
  if (!buffer || !texture) return null;
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const p = gl.getAttribLocation(program, 'p');
  gl.enableVertexAttribArray(p);
  gl.vertexAttribPointer(p, 2, gl.FLOAT, false, 0, 0);
  gl.activeTexture(gl.TEXTURE0);
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.uniform1i(gl.getUniformLocation(program, 'frame'), 0);
  gl.disable(gl.BLEND);
  gl.clearColor(0, 0, 0, 0);
  return { program, buffer, texture, halfTexel: gl.getUniformLocation(program, 'halfTexel') };
}

class StackedCompositor implements FrameCompositor {
  private objects: GlObjects | null;
  // The texture's present size: a frame of the same size is written in place.
  private texW = 0;
  private texH = 0;

  constructor(readonly canvas: HTMLCanvasElement, readonly gl: WebGLRenderingContext, objects: GlObjects) {
    this.objects = objects;
  }

  drawFrame(source: CompositorSource): void {
    const { gl, objects } = this;
    if (!objects || gl.isContextLost()) return;
    const [w, h] = sizeOf(source);
    if (w === 0 || h === 0) return;
    const pixels = source as TexImageSource;
    if (w !== this.texW || h !== this.texH) {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, gl.RGB, gl.UNSIGNED_BYTE, pixels);
      this.texW = w;
      this.texH = h;
      gl.uniform1f(objects.halfTexel, 0.5 / h);
    } else {
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGB, gl.UNSIGNED_BYTE, pixels);
    }
    gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  }

  resize(width: number, height: number): void {
    if (this.canvas.width !== width) this.canvas.width = width;
    if (this.canvas.height !== height) this.canvas.height = height;
  }

  restore(): boolean {
    this.texW = 0;
    this.texH = 0;
    this.objects = build(this.gl);
    return this.objects !== null;
  }

  releaseFrames(): void {
    const { gl, objects } = this;
    if (objects && !gl.isContextLost() && this.texW > 0) {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, 1, 1, 0, gl.RGB, gl.UNSIGNED_BYTE, null);
    }
    this.texW = 0;
    this.texH = 0;
    this.resize(1, 1);
  }

  release(): void {
    const { gl, objects } = this;
    this.objects = null;
    if (!gl.isContextLost() && objects) {
      gl.deleteTexture(objects.texture);
      gl.deleteBuffer(objects.buffer);
      gl.deleteProgram(objects.program);
    }
    gl.getExtension('WEBGL_lose_context')?.loseContext();
  }
}

/** A compositor on a new canvas, or null without WebGL or when the program does not build. */
export function createStackedCompositor(canvas: HTMLCanvasElement = document.createElement('canvas')): FrameCompositor | null {
  let gl: WebGLRenderingContext | null = null;
  try {
    gl = canvas.getContext('webgl', CONTEXT_ATTRIBUTES) as WebGLRenderingContext | null;
  } catch {
    gl = null;
  }
  if (!gl) return null;
  const objects = build(gl);
  if (!objects) {
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return null;
  }
  return new StackedCompositor(canvas, gl, objects);
}
