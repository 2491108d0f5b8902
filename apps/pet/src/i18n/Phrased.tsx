// Chinese and Japanese have no spaces between words, so a line may otherwise break inside a word and leave one
// character alone on the next line. The text is cut into the language's words (Intl.Segmenter), each kept whole on
// a line; punctuation stays with the word before it. Other languages break at their spaces as usual.

import { Fragment } from 'react';

/** Words longer than this may still break inside, so that one never runs out of a narrow box. */
const LONGEST_WHOLE = 12;

const KATAKANA_END = /[\u30A0-\u30FF\u31F0-\u31FF\uFF66-\uFF9F]$/u;
const KATAKANA_START = /^[\u30A0-\u30FF\u31F0-\u31FF\uFF66-\uFF9F]/u;

const spaced = (language: string) => !/^(zh|ja)\b/i.test(language);

/** The pieces a line may break between; joined they give the text back unchanged. */
export function phrasesOf(text: string, language: string): string[] {
  if (spaced(language) || typeof Intl === 'undefined' || typeof Intl.Segmenter !== 'function') return [text];
  const pieces: string[] = [];
  for (const { segment, isWordLike } of new Intl.Segmenter(language, { granularity: 'word' }).segment(text)) {
    const last = pieces.length - 1;
    const before = last >= 0 ? pieces[last]! : '';
    // Punctuation never starts a line, whitespace is a break of its own, and a run of katakana is one word (the
    // dictionaries cut loanwords they do not know into single characters).
    const joins = last >= 0 && !/\s/.test(segment) && !/\s$/.test(before) &&
      (!isWordLike || (KATAKANA_END.test(before) && KATAKANA_START.test(segment)));
    if (joins) pieces[last] += segment;
    else pieces.push(segment);
  }
  // The last line never holds one character alone.
  if (pieces.length > 1 && [...pieces[pieces.length - 1]!].length === 1 && !/\s$/.test(pieces[pieces.length - 2]!))
    pieces.splice(-2, 2, pieces[pieces.length - 2]! + pieces[pieces.length - 1]!);
  return pieces;
}

/** The text with its words kept whole on a line, in the language given. */
export function Phrased({ text, language }: { text: string; language: string }) {
  const pieces = phrasesOf(text, language);
  if (pieces.length <= 1) return <>{text}</>;
  return (
    <>
      {pieces.map((piece, i) => (
        <Fragment key={i}>
          {i > 0 && <wbr />}
          {/\s/.test(piece) || [...piece].length > LONGEST_WHOLE ? piece : <span style={{ whiteSpace: 'nowrap' }}>{piece}</span>}
        </Fragment>
      ))}
    </>
  );
}
