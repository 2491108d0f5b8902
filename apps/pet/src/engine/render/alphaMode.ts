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

/** The mode of runtimes made without one of their own: the user-agent rule, unless a measurement chose the other. */
export function pageUsesStackedAlpha(): boolean {
  return pageStacked;
}

/** For the long measurements of both clip paths in the real overlay; runtimes made afterwards follow it. */
export function setClipPath(path: 'stacked' | 'webm'): void {
  pageStacked = path === 'stacked';
}
