// How much text a speech bubble shows, and cutting longer text at a character boundary with an ellipsis.

// A bubble is at most 240 px wide at 14 px: 300 characters fill a dozen lines above the sprite's head.
export const BUBBLE_MAX_CHARS = 300;
export const ELLIPSIS = '…';
// What a service reply meant for the bubble may carry: each shown character takes at most six bytes of JSON
// text ("\uXXXX"), and the reply may hold four times that.
export const SERVICE_TEXT_MAX_BYTES = 4 * 6 * BUBBLE_MAX_CHARS;
// A cluster longer than this (a pile of combining marks) is no character a bubble can show whole.
const MAX_UNITS_PER_CHAR = 16;

type Pieces = Iterable<{ segment: string; index: number }>;

const graphemes: ((text: string) => Pieces) | null =
  typeof Intl !== 'undefined' && 'Segmenter' in Intl
    ? (() => {
        const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
        return (text: string) => segmenter.segment(text);
      })()
    : null;

// Characters as the reader sees them where the web view can tell (grapheme clusters), else code points.
function* characters(text: string): Generator<{ segment: string; index: number }> {
  if (graphemes) {
    yield* graphemes(text);
    return;
  }
  let index = 0;
  for (const segment of text) {
    yield { segment, index };
    index += segment.length;
  }
}

// The whole characters at the start of `text`: at most `count`, none of them running past what was looked at.
function leadingCharacters(text: string, count: number): { units: number; count: number } {
  const window = text.slice(0, count * MAX_UNITS_PER_CHAR);
  let units = 0;
  let taken = 0;
  for (const { segment, index } of characters(window)) {
    const end = index + segment.length;
    // The last piece of a window that cuts the text may be half a character.
    if (taken === count || (end === window.length && window.length < text.length)) break;
    units = end;
    taken += 1;
  }
  return { units, count: taken };
}

// The text as a bubble shows it: unchanged when it fits, else its first characters and an ellipsis.
export function boundBubbleText(text: string, maxChars = BUBBLE_MAX_CHARS): string {
  if (text.length <= maxChars) return text;
  const all = leadingCharacters(text, maxChars);
  if (all.units === text.length) return text;
  return text.slice(0, leadingCharacters(text, maxChars - 1).units) + ELLIPSIS;
}

// A text that was cut short where it was read: its last character may be a broken one, so it goes, and an
// ellipsis marks the cut.
export function endCutText(text: string, maxChars = BUBBLE_MAX_CHARS): string {
  let whole = leadingCharacters(text, Math.min(maxChars - 1, text.length));
  if (whole.units === text.length && whole.count > 0) whole = leadingCharacters(text, whole.count - 1);
  let kept = text.slice(0, whole.units);
  // A high surrogate whose pair was cut away.
  const last = kept.charCodeAt(kept.length - 1);
  if (last >= 0xd800 && last <= 0xdbff) kept = kept.slice(0, -1);
  return kept + ELLIPSIS;
}
