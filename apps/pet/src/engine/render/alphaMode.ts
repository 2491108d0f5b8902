// How this page shows clips with transparency.

/** A clip's form: WebM with its own alpha channel shown by the video element, or an H.264 clip with colour above
 *  mask composited by WebGL. */
export type ClipKind = 'webm' | 'stacked';

/** Stacked-alpha mode: an H.264 clip with colour above mask, composited by WebGL; else WebM with an alpha channel. */
export function stackedAlphaForUserAgent(userAgent: string): boolean {
  const ua = userAgent.toLowerCase();
  if (ua.includes('windows')) return false;
  return ua.includes('macintosh') || ua.includes('mac os x') || ua.includes('linux');
}

export const usesStackedAlpha: boolean =
  typeof navigator === 'undefined' ? false : stackedAlphaForUserAgent(navigator.userAgent ?? '');

/** What the overlay's sprites play, in order of preference: this web view decodes WebM with alpha by itself at
 *  less than half the cost of compositing a stacked clip, so the stacked clip is only the fallback. */
export interface ClipPreference {
  kinds: readonly ClipKind[];
  /** One paused video element per clip, kept for the runtime's life (measured against swapping sources). */
  warm: boolean;
}

const preference: ClipPreference = { kinds: ['webm', 'stacked'], warm: false };

export function clipPreference(): ClipPreference {
  return preference;
}

/** For the long measurements of the clip paths under load; runtimes made afterwards follow it. */
export function setClipPath(path: 'stacked' | 'webm' | 'pool'): void {
  preference.kinds = path === 'webm' ? ['webm', 'stacked'] : ['stacked'];
  preference.warm = path === 'pool';
}
