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

export function softwareRendererName(name: string): boolean {
  return SOFTWARE_RENDERERS.test(name);
}

/** Probed once per page; a renderer whose name is hidden counts as software, the cheaper guess. */
export function isSoftwareGl(): boolean {
  if (probed === null) {
    const name = glRendererName();
    probed = name === '' || softwareRendererName(name) || !/nvidia|amd|radeon|intel|apple|mali|adreno|geforce/i.test(name);
  }
  return probed;
}
