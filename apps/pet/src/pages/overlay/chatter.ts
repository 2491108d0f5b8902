import { fetchBubbleText } from '../../engine/apiClient';
import { i18n } from '../../i18n/runtime';

// A uniform number in [0, 1).
export type RandomSource = () => number;

// Asks the online service for a chatter line of a sprite in a language.
export type BubbleTextFetcher = (spriteId: string, language: string) => Promise<unknown>;

const LOCAL_LINES = Array.from({ length: 8 }, (_, i) => `bubble.${i}`);
const CLOSE_BOND_LINES = Array.from({ length: 4 }, (_, i) => `bubble.close.${i}`);

export function localBubbleKeys(level = 1): string[] {
  const keys = [...LOCAL_LINES];
  if (level >= 3) keys.push(...CLOSE_BOND_LINES);
  if (level >= 4) keys.push(...CLOSE_BOND_LINES);
  return keys;
}

// Close-bond lines join the draw from level 3 and weigh double from level 4.
export function pickLocalBubble(level = 1, random: RandomSource = Math.random): string {
  const keys = localBubbleKeys(level);
  const index = Math.min(keys.length - 1, Math.max(0, Math.floor(random() * keys.length)));
  const key = keys[index] ?? 'bubble.0';
  const text = i18n.t(key);
  return text === key ? i18n.t('bubble.0') : text;
}

let bubbleTextSource: BubbleTextFetcher | null = fetchBubbleText;

// The service's line fetcher by default; tests put their own in its place.
export function setBubbleTextSource(fetcher: BubbleTextFetcher | null): void {
  bubbleTextSource = fetcher;
}

export async function nextChatterLine(
  spriteId?: string | null,
  level = 1,
  random: RandomSource = Math.random,
): Promise<string> {
  if (spriteId && bubbleTextSource) {
    try {
      const line = await bubbleTextSource(spriteId, i18n.language);
      if (typeof line === 'string' && line.trim() !== '') return line;
    } catch {
      // A failed request falls back to a local line.
    }
  }
  return pickLocalBubble(level, random);
}

let nickname = '';

export function setNickname(value: unknown): void {
  nickname = typeof value === 'string' ? value.trim() : '';
}

export function withNickname(line: string): string {
  if (nickname === '' || line === '' || line.includes(nickname)) return line;
  const language = i18n.language ?? '';
  const joiner = language.startsWith('zh') ? '，' : language.startsWith('ja') ? '、' : ', ';
  return nickname + joiner + line;
}
