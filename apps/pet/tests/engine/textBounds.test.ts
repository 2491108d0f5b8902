import { describe, expect, it } from 'vitest';
import { readCutObject } from '../../src/engine/boundedBody';
import { BUBBLE_MAX_CHARS, boundBubbleText, ELLIPSIS, endCutText } from '../../src/engine/textBounds';

const characters = (text: string) => [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)].length;
const wellFormed = (text: string) => !/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(text);

describe('bubble text', () => {
  it.each([
    ['ASCII', 'a'],
    ['Chinese', '你'],
    ['an emoji made of two code units', '😀'],
    ['a family joined by zero-width joiners', '👨‍👩‍👧‍👦'],
    ['a letter with a combining mark', 'e\u0301'],
  ])('cuts a long run of %s at a character boundary with an ellipsis', (_name, unit) => {
    const shown = boundBubbleText(unit.repeat(10000));
    expect(shown.endsWith(ELLIPSIS)).toBe(true);
    expect(characters(shown)).toBe(BUBBLE_MAX_CHARS);
    expect(shown.slice(0, -1)).toBe(unit.repeat(BUBBLE_MAX_CHARS - 1));
  });

  it('keeps a text that fits as it is, up to the last character', () => {
    expect(boundBubbleText('Hello')).toBe('Hello');
    const full = '😀'.repeat(BUBBLE_MAX_CHARS);
    expect(boundBubbleText(full)).toBe(full);
    expect(boundBubbleText(full + 'x')).toBe('😀'.repeat(BUBBLE_MAX_CHARS - 1) + ELLIPSIS);
  });

  it('takes a pile of combining marks for no character it can show whole', () => {
    const shown = boundBubbleText('a' + '\u0301'.repeat(100000));
    expect(shown.length).toBeLessThanOrEqual(BUBBLE_MAX_CHARS * 16);
    expect(shown.endsWith(ELLIPSIS)).toBe(true);
  });

  it('ends a text cut where it was read with an ellipsis, its possibly broken last character left out', () => {
    expect(endCutText('Hello wor')).toBe('Hello wo' + ELLIPSIS);
    expect(endCutText('ok 😀\uD83D')).toBe('ok 😀' + ELLIPSIS);
    expect(characters(endCutText('x'.repeat(5000)))).toBe(BUBBLE_MAX_CHARS);
  });
});

describe('a JSON object cut short', () => {
  it.each([
    ['inside the text', '{"ok":true,"text":"Hello wor', { ok: true, text: 'Hello wo' + ELLIPSIS }],
    ['inside an escape', '{"ok":true,"text":"a\\nb\\u00', { ok: true, text: 'a\n' + ELLIPSIS }],
    ['between the halves of a pair', '{"ok":true,"text":"hi \\ud83d\\ude00 \\ud83d', { ok: true, text: 'hi 😀 ' + ELLIPSIS }],
    ['after a whole member', '{"ok": true, "reason": "quota", "te', { ok: true, reason: 'quota' }],
    ['inside a number', '{"ok":true,"n":12', { ok: true }],
    ['inside a nested value', '{"ok":true,"meta":{"a":[1,"]"],"b":', { ok: true }],
    ['after a nested value', '{"meta":{"a":[1,"]}"]},"ok":true,"text":"x', { meta: { a: [1, ']}'] }, ok: true, text: ELLIPSIS }],
    ['before any member', '  {', {}],
    ['in no object at all', '[1,2', {}],
  ])('keeps what it read whole: cut %s', (_name, text, members) => {
    expect(readCutObject(text)).toEqual(members);
  });

  it('gives every cut text a well-formed end', () => {
    for (let cut = 20; cut < 60; cut++) {
      const body = JSON.stringify({ ok: true, text: '😀👨‍👩‍👧 e\u0301 你好'.repeat(4) });
      const text = readCutObject(body.slice(0, cut)).text;
      if (typeof text === 'string') expect(wellFormed(text), `${cut}: ${text}`).toBe(true);
    }
  });
});
