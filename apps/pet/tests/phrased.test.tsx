import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Phrased, phrasesOf } from '../src/i18n/Phrased';
import { followLanguage } from '../src/pageRoot';
import { i18n } from '../src/i18n/runtime';

describe('line breaks by the language', () => {
  it.each([
    // A loanword the dictionary does not know stays whole, so no "ト" alone on the next line.
    ['ja', '写真デスクトップメイト', ['写真', 'デスクトップメイト']],
    // Punctuation stays with the word before it.
    ['ja', 'こんにちは、今日はいい天気ですね！', ['こんにちは、', '今日', 'は', 'いい', '天気', 'です', 'ね！']],
    ['zh', '今天天气很好，我们去公园散步吧。', ['今天', '天气', '很好，', '我们', '去', '公园', '散步', '吧。']],
    // The last line never holds one character alone.
    ['zh', '我们去散步吧', ['我们', '去', '散步吧']],
    ['en', 'Time for a walk', ['Time for a walk']],
  ])('%s: %s', (language, text, pieces) => {
    expect(phrasesOf(text, language)).toEqual(pieces);
    expect(phrasesOf(text, language).join('')).toBe(text);
  });

  it('keeps each word whole on a line, breaks only between words and keeps line breaks', () => {
    const view = render(<div><Phrased text={'写真デスクトップメイト\nこんにちは'} language="ja" /></div>);
    const words = [...view.container.querySelectorAll('span')].map((s) => [s.textContent, s.style.whiteSpace]);
    expect(words).toEqual([['写真', 'nowrap'], ['デスクトップメイト', 'nowrap'], ['こんにちは', 'nowrap']]);
    expect(view.container.querySelectorAll('wbr')).toHaveLength(3);
    expect(view.container.textContent).toBe('写真デスクトップメイト\nこんにちは');
  });

  it('gives the page the language, so the web view breaks Chinese and Japanese by their rules', async () => {
    const stop = followLanguage(document);
    await i18n.changeLanguage('ja');
    expect(document.documentElement.lang).toBe('ja');
    await i18n.changeLanguage('zh');
    expect(document.documentElement.lang).toBe('zh');
    stop();
    await i18n.changeLanguage('en');
    expect(document.documentElement.lang).toBe('zh');
  });
});
