import { describe, expect, it } from 'vitest';
import { createTranslationRuntime } from '../src/i18n/runtime';
import { TRANSLATIONS } from '../src/i18n/translations';

// Small tables that leave gaps, so every step of the fallback chain shows.
const resources = {
  en: {
    translation: {
      'only.en': 'English only',
      'both.sides': 'both in English',
      'p.blanks': 'Hi {{ name }} and {{name}}!',
      'p.two': '{{a}} / {{b}}',
      'p.count': 'Lv{{lv}}',
    },
  },
  zh: { translation: { 'both.sides': '两边都有' } },
  ja: { translation: {} },
};

describe('t', () => {
  const zh = createTranslationRuntime('zh', resources);

  it.each([
    ['a key of the current table', 'both.sides', undefined, '两边都有'],
    ['a key only English holds', 'only.en', undefined, 'English only'],
    ['a key no table holds', 'no.such key', undefined, 'no.such key'],
    ['a default text for a missing key', 'settings.Oops', { defaultValue: 'Oops {{n}}', n: 3 }, 'Oops 3'],
    ['blanks around a placeholder name', 'p.blanks', { name: 'Mia' }, 'Hi Mia and Mia!'],
    ['a number in plain decimal form', 'p.two', { a: 3.5, b: 10 }, '3.5 / 10'],
    ['a null value', 'p.two', { a: null, b: 'x' }, ' / x'],
    ['a name passed without a value', 'p.two', { a: undefined, b: 'x' }, ' / x'],
    ['a name not passed at all', 'p.two', { b: 'x' }, '{{a}} / x'],
    ['no values at all', 'p.count', undefined, 'Lv{{lv}}'],
    ['markup inserted unescaped', 'p.two', { a: '<b>&amp;', b: '"q"' }, '<b>&amp; / "q"'],
    ['a placeholder inside a value is not expanded', 'p.two', { a: '{{b}}', b: 'B' }, '{{b}} / B'],
    ['a nesting marker inside a value stays as typed', 'p.two', { a: '$t(only.en)', b: '' }, '$t(only.en) / '],
  ])('%s', (_name, key, values, text) => {
    expect(values === undefined ? zh.t(key) : zh.t(key, values as Record<string, unknown>)).toBe(text);
  });

  it('switching the language changes later lookups', async () => {
    const runtime = createTranslationRuntime('en');
    expect(runtime.t('Settings')).toBe('Settings');
    await runtime.changeLanguage('zh');
    expect(runtime.language).toBe('zh');
    expect(runtime.t('Settings')).toBe('设置');
    await runtime.changeLanguage('ja');
    expect(runtime.t('Settings')).toBe('設定');
  });

  it.each([
    ['ja', 'settings.scaleTitle', undefined, '精霊のサイズ'],
    ['en', 'mysprites.screen', { n: 2 }, 'Screen 2'],
    ['ja', 'mysprites.screen', { n: 2 }, '画面 2'],
    ['en', 'settings.signedInAs', { email: 'a@b.c' }, 'Signed in as a@b.c'],
    ['ja', 'settings.signedInAs', { email: 'a@b.c' }, 'a@b.c でログイン中'],
    ['en', 'settings.companionLevel', undefined, 'Bond Lv{{lv}}'],
    ['en', 'bubble.birthday', { name: '{{n}} & <i>' }, 'Happy birthday, {{n}} & <i>! Have a wonderful day!'],
    ['zh', 'bubble.chime', { h: 0 }, '现在是 0 点整哦。'],
    ['ja', 'bubble.chime', { h: 0 }, '0 時になったよ。'],
    ['en', 'settings.updateDownloadingWithTotal', { downloaded: '3.5', total: '10.0' }, 'Downloading update: 3.5 / 10.0 MB.'],
    ['en', 'settings.updateNetworkFailed', { defaultValue: 'updateNetworkFailed' }, 'Could not connect to the update service. Try again later.'],
    ['en', 'settings.socket hang up', { defaultValue: 'socket hang up' }, 'socket hang up'],
  ])('the shipped %s table: %s', (language, key, values, text) => {
    const runtime = createTranslationRuntime(language as 'en' | 'zh' | 'ja', TRANSLATIONS);
    expect(values === undefined ? runtime.t(key) : runtime.t(key, values)).toBe(text);
  });
});
