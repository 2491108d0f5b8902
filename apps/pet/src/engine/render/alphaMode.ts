// How this page shows clips with transparency, decided once when the page code loads.

/** Stacked-alpha mode: an H.264 clip with colour above mask, composited by WebGL; else WebM with an alpha channel. */
export function stackedAlphaForUserAgent(userAgent: string): boolean {
  const ua = userAgent.toLowerCase();
  if (ua.includes('windows')) return false;
  return ua.includes('macintosh') || ua.includes('mac os x') || ua.includes('linux');
}

export const usesStackedAlpha: boolean =
  typeof navigator === 'undefined' ? false : stackedAlphaForUserAgent(navigator.userAgent ?? '');

let pageStacked = usesStackedAlpha;
let pageDecodes = true;

/** The mode of runtimes made without one of their own: the user-agent rule, unless a measurement chose the other. */
export function pageUsesStackedAlpha(): boolean {
  return pageStacked;
}

/** Whether runtimes made without decoders of their own decode stacked clips in the page (where WebCodecs is). */
export function pageDecodesStackedClips(): boolean {
  return pageDecodes;
}

/** For the long measurements of the clip paths in the real overlay; runtimes made afterwards follow it.
 *  "stacked": stacked clips decoded by the page; "stacked-element": stacked clips played by video elements. */
export function setClipPath(path: 'stacked' | 'stacked-element' | 'webm'): void {
  pageStacked = path !== 'webm';
  pageDecodes = path === 'stacked';
}
