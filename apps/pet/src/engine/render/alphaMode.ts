// How this page shows clips with transparency, decided once when the page code loads.

/** Stacked-alpha mode: an H.264 clip with colour above mask, composited by WebGL; else WebM with an alpha channel. */
export function stackedAlphaForUserAgent(userAgent: string): boolean {
  const ua = userAgent.toLowerCase();
  if (ua.includes('windows')) return false;
  return ua.includes('macintosh') || ua.includes('mac os x') || ua.includes('linux');
}

export const usesStackedAlpha: boolean =
  typeof navigator === 'undefined' ? false : stackedAlphaForUserAgent(navigator.userAgent ?? '');
