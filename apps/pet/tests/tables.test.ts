import { describe, expect, it } from 'vitest';
import * as enModule from '../src/i18n/tables/en';
import * as jaModule from '../src/i18n/tables/ja';
import * as zhModule from '../src/i18n/tables/zh';
import { FALLBACK_LANGUAGE, TRANSLATIONS } from '../src/i18n/translations';

const tables = { en: enModule.en, zh: zhModule.zh, ja: jaModule.ja };
const keys = Object.keys(tables.en);
const placeholders = (text: string) => [...text.matchAll(/\{\{\s*([^}\s]+)\s*\}\}/g)].map((m) => m[1]).sort();

// Keys the overlay builds at run time; each must be in every table.
const BUILT_KEYS = [
  ...Array.from({ length: 8 }, (_, i) => `bubble.${i}`),
  ...Array.from({ length: 4 }, (_, i) => `bubble.close.${i}`),
  ...Array.from({ length: 4 }, (_, i) => `bubble.click.${i}`),
  ...['headpat', 'petting', 'music'].flatMap((f) => [0, 1, 2].map((i) => `bubble.${f}.${i}`)),
  'bubble.feed.water',
  'bubble.feed.snack',
  ...['newyear', 'valentine', 'children', 'christmas'].map((h) => `bubble.holiday.${h}`),
  ...['days7', 'days30', 'days100', 'inter100', 'inter500', 'feed10', 'headpat20', 'petting10'].map((a) => `achv.${a}`),
  ...['portal', 'storybook', 'studio', 'memoir', 'shop', 'sprite'].flatMap((p) => [`products.${p}.name`, `products.${p}.desc`]),
  'settings.updateServiceUnavailable',
  'settings.updateNetworkFailed',
];

const GROUP_SIZES: Record<string, number> = {
  brand: 2, plain: 11, activate: 36, mypets: 3, mysprites: 14, settings: 92, about: 4, products: 24,
  bubble: 48, menu: 17, panel: 14, achv: 8, tray: 8, overlay: 5, share: 4, focus: 3,
};

describe('translation tables', () => {
  it('are registered under one namespace per language, with English as the fallback', () => {
    expect(Object.keys(TRANSLATIONS)).toEqual(['en', 'zh', 'ja']);
    for (const [code, table] of Object.entries(tables)) {
      expect(TRANSLATIONS[code as keyof typeof tables]).toEqual({ translation: table });
    }
    expect(FALLBACK_LANGUAGE).toBe('en');
  });

  it('hold the same 293 keys in the same order in every language', () => {
    expect(keys).toHaveLength(293);
    expect(new Set(keys).size).toBe(293);
    expect(Object.keys(tables.zh)).toEqual(keys);
    expect(Object.keys(tables.ja)).toEqual(keys);
  });

  it('count the keys of each group as the program expects', () => {
    const sizes: Record<string, number> = {};
    for (const key of keys) {
      const group = key.includes('.') ? key.slice(0, key.indexOf('.')) : 'plain';
      sizes[group] = (sizes[group] ?? 0) + 1;
    }
    expect(sizes).toEqual(GROUP_SIZES);
  });

  it.each(Object.keys(tables))('%s: every text is plain, non-empty and on one line', (code) => {
    for (const [key, text] of Object.entries(tables[code as keyof typeof tables])) {
      expect(typeof text, key).toBe('string');
      expect(text.trim(), key).not.toBe('');
      expect(text, key).not.toMatch(/[\r\n]|<\/?[a-z][^>]*>|\$t\(/i);
    }
  });

  it('hold the same placeholders in every row in all three languages', () => {
    const rows = keys.filter((key) => placeholders(tables.en[key]!).length > 0);
    for (const key of keys) {
      const expected = placeholders(tables.en[key]!);
      expect(placeholders(tables.zh[key]!), key).toEqual(expected);
      expect(placeholders(tables.ja[key]!), key).toEqual(expected);
    }
    expect(rows).toHaveLength(21);
    expect(new Set(rows.flatMap((key) => placeholders(tables.en[key]!)))).toEqual(
      new Set(['version', 'email', 'time', 'n', 'lv', 'h', 'name', 'msg', 'year', 'downloaded', 'total', 'path']),
    );
  });

  it('hold every key the overlay and the settings page build', () => {
    for (const key of BUILT_KEYS) expect(keys, key).toContain(key);
  });

  it.each([
    ['en', enModule],
    ['zh', zhModule],
    ['ja', jaModule],
  ] as const)('%s names the texts of its five plain keys as constants', (code, module) => {
    for (const name of ['Settings', 'About', 'Language', 'Open', 'Version'] as const) {
      expect(module[name]).toBe(tables[code][name]);
    }
  });

  it('call the sprite by one word in Chinese and in Japanese', () => {
    for (const [code, word, other] of [['zh', '精灵', /雪碧|精霊/], ['ja', '精霊', /スプライト|精灵/]] as const) {
      const table = tables[code];
      for (const key of ['settings.scaleTitle', 'overlay.loading', 'overlay.loadError', 'panel.title', 'menu.switchSprite']) {
        expect(table[key], `${code} ${key}`).toContain(word);
      }
      for (const [key, text] of Object.entries(table)) expect(text, `${code} ${key}`).not.toMatch(other);
    }
  });

  it('write the product name the same way in every language', () => {
    for (const table of Object.values(tables)) {
      expect(table['brand.name']).toBe('CritterPal');
      for (const key of ['tray.normal', 'tray.quiet', 'tray.paused', 'overlay.pillLogin', 'overlay.pillPick']) {
        expect(table[key], key).toMatch(/^CritterPal · /);
      }
    }
  });
});
