// Whether this page's WebGL runs in software: then every extra pixel and every antialiasing sample costs CPU.

const SOFTWARE_RENDERERS = /llvmpipe|softpipe|swiftshader|software|swrast|lavapipe/i;

let probed: boolean | null = null;

/** The GL renderer's name, or the empty text when the web view hides it or has no WebGL. */
export function glRendererName(): string {
  const canvas = document.createElement('canvas');
  let gl: WebGLRenderingContext | null = null;
  try {
    gl = canvas.getContext('webgl', { antialias: false, depth: false, stencil: false }) as WebGLRenderingContext | null;
  } catch {
    gl = null;
  }
  if (!gl) return '';
  try {
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
    return typeof name === 'string' ? name : '';
  } finally {
    // The probe's context is given back at once: the web view caps live contexts.
    gl.getExtension('WEBGL_lose_context')?.loseContext();
  }
}

// WebKit masks the renderer as "Apple GPU" on every platform: only a Mac can take that name at its word.
export function softwareRendererName(name: string, userAgent: string): boolean {
  if (name === '' || SOFTWARE_RENDERERS.test(name)) return true;
  if (/nvidia|geforce|amd|radeon|intel|mali|adreno/i.test(name)) return false;
  return !(/apple/i.test(name) && /macintosh|mac os x/i.test(userAgent));
}

/** Probed once per page; a renderer whose name says nothing counts as software, the cheaper guess. */
export function isSoftwareGl(): boolean {
  probed ??= softwareRendererName(glRendererName(), navigator.userAgent ?? '');
  return probed;
}
