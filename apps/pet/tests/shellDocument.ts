import { expect } from 'vitest';

export interface ElementShape {
  tag: string;
  attrs: Record<string, unknown>;
  text: string;
}

export function parseShell(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

export function shapeOf(el: Element): ElementShape {
  return {
    tag: el.tagName.toLowerCase(),
    attrs: Object.fromEntries([...el.attributes].map((a) => [a.name, a.value])),
    text: el.textContent ?? '',
  };
}

// The four head elements every shell starts with, before any script or style sheet.
export const SHELL_HEAD_START: ElementShape[] = [
  { tag: 'meta', attrs: { charset: 'UTF-8' }, text: '' },
  { tag: 'link', attrs: { rel: 'icon', type: 'image/png', href: '/media/icon.png' }, text: '' },
  { tag: 'meta', attrs: { name: 'viewport', content: 'width=device-width, initial-scale=1.0' }, text: '' },
  { tag: 'title', attrs: {}, text: 'CritterPal' },
];

export const ROOT_ELEMENT: ElementShape = { tag: 'div', attrs: { id: 'root' }, text: '' };

// Checks what both the source and the built shell share: doctype, lang, no inline code, no stray text.
export function expectCommonShell(html: string, doc: Document): void {
  expect(html.startsWith('<!DOCTYPE html>')).toBe(true);
  expect(doc.documentElement.getAttribute('lang')).toBe('zh-CN');
  expect([...doc.documentElement.attributes].map((a) => a.name)).toEqual(['lang']);
  expect(doc.querySelectorAll('style, noscript, [style], [nonce]')).toHaveLength(0);
  for (const script of doc.querySelectorAll('script')) {
    expect(script.hasAttribute('src')).toBe(true);
    expect(script.textContent).toBe('');
  }
  expect(doc.getElementById('root')?.childNodes).toHaveLength(0);
  for (const part of [doc.head, doc.body]) {
    const strayText = [...part.childNodes].filter((n) => n.nodeType === 3 && (n.textContent ?? '').trim() !== '');
    expect(strayText).toEqual([]);
  }
}

// The base style sheet, rule by rule, exactly as the pages rely on it.
export const BASE_STYLE_RULES: [string, string][] = [
  ['*', 'margin:0;padding:0;box-sizing:border-box'],
  [
    'html,body,#root',
    'background:transparent;width:100%;height:100%;font-family:-apple-system,BlinkMacSystemFont,Segoe UI,PingFang SC,Microsoft YaHei,Hiragino Sans,Roboto,Helvetica,Arial,sans-serif',
  ],
  ['body', 'overflow:hidden'],
  ['::selection', 'background:#f4be43;color:#16171a'],
  ['::-webkit-scrollbar', 'width:9px;height:9px'],
  ['::-webkit-scrollbar-track', 'background:transparent'],
  ['::-webkit-scrollbar-thumb', 'background:#d9cdaf;border-radius:99px;border:2px solid #fff8e8'],
  ['::-webkit-scrollbar-thumb:hover', 'background:#f4be43'],
  // Japanese and Chinese lines break by their own rules.
  [':lang(ja),:lang(zh)', 'line-break:strict'],
];

export const BASE_STYLE_TEXT = BASE_STYLE_RULES.map(([sel, decl]) => `${sel}{${decl}}`).join('');
