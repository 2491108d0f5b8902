import { NO_ACCESS_TOKEN } from '../../engine/authStore';

// The text a failure shows: its message, or the fallback when it has none or only blanks.
export function errorText(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message.trim() === '' ? fallback : message;
}

// A sign-in failure: a reply without a token reads as a plain failed sign-in.
export function signInErrorText(error: unknown, failed: string): string {
  const text = errorText(error, failed);
  return text === NO_ACCESS_TOKEN ? failed : text;
}
