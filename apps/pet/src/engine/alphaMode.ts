// Which kind of transparent clip this web view plays: stacked colour-over-mask MP4s or alpha WebMs.
export function stackedAlphaFor(userAgent: string): boolean {
  const ua = userAgent.toLowerCase();
  if (ua.includes('windows')) return false;
  return ua.includes('macintosh') || ua.includes('mac os x') || ua.includes('linux');
}

// Decided once when the page code loads.
export const usesStackedAlpha: boolean = stackedAlphaFor(typeof navigator === 'undefined' ? '' : navigator.userAgent);
