import type { LanguageCode } from './types';

export const LANGUAGE_ITEM = 'language';
export const LANGUAGE_AUTO_DETECTED_ITEM = 'languageAutoDetected';

// Any language text (or none) becomes one of the three codes; a value that is not text counts as empty.
export function normalizeLanguage(value?: unknown): LanguageCode {
  const text = typeof value === 'string' ? value.toLowerCase() : '';
  if (text.startsWith('zh')) return 'zh';
  if (text.startsWith('ja')) return 'ja';
  return 'en';
}

// The locale tag of the UI language for speech and dates.
export function localeOf(language: string, fallback = 'en-US'): string {
  if (language.startsWith('zh')) return 'zh-CN';
  if (language.startsWith('ja')) return 'ja-JP';
  return fallback;
}

interface LanguageSource {
  languages?: readonly string[];
  language?: string;
  userLanguage?: string;
}

function preferredLanguage(source: LanguageSource): string | undefined {
  const first = source.languages?.find((entry) => typeof entry === 'string' && entry !== '');
  return first || source.language || source.userLanguage || undefined;
}

// A stored language wins and changes nothing; otherwise the web view's preference is stored as detected.
export function detectLanguage(storage: Storage = localStorage, source: LanguageSource = navigator): LanguageCode {
  const stored = storage.getItem(LANGUAGE_ITEM);
  if (stored) return normalizeLanguage(stored);
  const language = normalizeLanguage(preferredLanguage(source));
  storage.setItem(LANGUAGE_ITEM, language);
  storage.setItem(LANGUAGE_AUTO_DETECTED_ITEM, 'true');
  return language;
}
