import { getToken } from './authStore';
import { readBoundedText, readCutObject } from './boundedBody';
import { checkPetManifest, type PetManifest } from './manifests';
import { SERVICE_TEXT_MAX_BYTES } from './textBounds';
import { followSignal, IdleLimit, untilAborted } from './timeLimit';

export const DEFAULT_API_BASE = 'https://api.critterpal.example/api';

// The build's API base (VITE_API_BASE) with one trailing "/" removed, else the release default.
export function normalizeApiBase(raw: string | undefined): string {
  const base = raw ? raw : DEFAULT_API_BASE;
  return base.endsWith('/') ? base.slice(0, -1) : base;
}

export const API_BASE = normalizeApiBase(import.meta.env.VITE_API_BASE as string | undefined);

export const DEFAULT_SIGN_IN_SITE = 'https://critterpal.example';

// The service's web site, where the browser sign-in page lives (VITE_SIGN_IN_SITE), without a trailing "/".
export function normalizeSiteBase(raw: string | undefined): string {
  const base = raw ? raw : DEFAULT_SIGN_IN_SITE;
  return base.endsWith('/') ? base.slice(0, -1) : base;
}

export const SIGN_IN_SITE = normalizeSiteBase(import.meta.env.VITE_SIGN_IN_SITE as string | undefined);
export const API_TIMEOUT_MS = 15000;
export const DOWNLOAD_TIMEOUT_MS = 60000;

export class ApiError extends Error {
  readonly status: number;

  constructor(message: string, status: number) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
  }
}

// Checks a parsed success reply; returns the value to hand out or throws a text saying what is wrong.
export type ReplyCheck<T> = (value: unknown) => T;

export function apiUrl(path: string): string {
  return API_BASE + path;
}

// Aborts when the time-out passes before the reply's status and headers arrive.
export async function fetchWithTimeout(url: string, options: RequestInit = {}, timeoutMs: number): Promise<Response> {
  const controller = new AbortController();
  followSignal(controller, options.signal);
  const limit = new IdleLimit(controller, timeoutMs);
  try {
    return await untilAborted(fetch(url, { ...options, signal: controller.signal }), controller.signal);
  } finally {
    limit.clear();
  }
}

function messageFromBody(text: string, statusText: string): string {
  try {
    const body = JSON.parse(text) as { message?: unknown } | null;
    if (body && typeof body.message === 'string' && body.message !== '') return body.message;
  } catch {
    // not JSON: the status text stands
  }
  return statusText;
}

export async function readErrorMessage(reply: Response): Promise<string> {
  let text = '';
  try {
    text = await reply.text();
  } catch {
    // an unreadable body: the status text stands
  }
  return messageFromBody(text, reply.statusText);
}

// One JSON call: a single time limit covers the reply and its whole body. With `maxBodyBytes` a longer body is
// not read further: the object's members up to the cut stand, a text cut inside them ends in an ellipsis.
async function requestJson<T>(
  method: 'GET' | 'POST',
  path: string,
  headers: Record<string, string>,
  body: unknown,
  check?: ReplyCheck<T>,
  maxBodyBytes?: number,
): Promise<T> {
  const controller = new AbortController();
  const limit = new IdleLimit(controller, API_TIMEOUT_MS);
  try {
    const init: RequestInit = { method, headers, signal: controller.signal };
    if (method === 'POST') {
      init.headers = { ...headers, 'Content-Type': 'application/json' };
      init.body = JSON.stringify(body);
    }
    const reply = await fetchWithTimeout(apiUrl(path), init, API_TIMEOUT_MS);
    const { text, cut } =
      maxBodyBytes === undefined
        ? { text: await untilAborted(reply.text(), controller.signal), cut: false }
        : await readBoundedText(reply, maxBodyBytes, controller.signal);
    if (reply.status < 200 || reply.status > 299) throw new ApiError(messageFromBody(text, reply.statusText), reply.status);
    const parsed: unknown = cut ? readCutObject(text) : JSON.parse(text);
    if (!check) return parsed as T;
    try {
      return check(parsed);
    } catch (error) {
      throw new ApiError(error instanceof Error ? error.message : String(error), reply.status);
    }
  } finally {
    limit.clear();
  }
}

export async function authHeaders(): Promise<{ Authorization: string }> {
  const token = await getToken();
  if (!token) throw new ApiError('not authenticated', 401);
  return { Authorization: `Bearer ${token}` };
}

export function postJson<T = unknown>(path: string, body: unknown, check?: ReplyCheck<T>): Promise<T> {
  return requestJson('POST', path, {}, body, check);
}

export async function authPostJson<T = unknown>(path: string, body: unknown, check?: ReplyCheck<T>, maxBodyBytes?: number): Promise<T> {
  return requestJson('POST', path, await authHeaders(), body, check, maxBodyBytes);
}

export async function authGetJson<T = unknown>(path: string, check?: ReplyCheck<T>, maxBodyBytes?: number): Promise<T> {
  return requestJson('GET', path, await authHeaders(), undefined, check, maxBodyBytes);
}

// Path segments are percent-encoded, so an id cannot reach another endpoint.
export function pathSegment(id: string): string {
  return encodeURIComponent(id);
}

export async function fetchBubbleText(id: string, locale?: string): Promise<string> {
  const query = locale ? `?locale=${encodeURIComponent(locale)}` : '';
  // A line for the bubble: a longer reply is not read beyond what the bubble could show.
  const reply = await authGetJson<{ text?: unknown } | null>(`/pet/${pathSegment(id)}/bubble${query}`, undefined, SERVICE_TEXT_MAX_BYTES);
  return reply && typeof reply.text === 'string' ? reply.text : '';
}

export function fetchPetManifest(id: string): Promise<PetManifest> {
  return authGetJson(`/pet/${pathSegment(id)}/manifest`, checkPetManifest);
}

export interface ChatRequest {
  message: string;
  nickname: string;
  locale: string;
  clientTime: string;
}

export interface ChatReply {
  ok: boolean;
  text: string;
  reason: string;
}

function readChatReply(value: unknown): ChatReply {
  const v = (value && typeof value === 'object' ? value : {}) as Record<string, unknown>;
  return {
    ok: v.ok === true,
    text: typeof v.text === 'string' ? v.text : '',
    reason: typeof v.reason === 'string' ? v.reason : '',
  };
}

export function requestChatReply(request: ChatRequest): Promise<ChatReply> {
  const body = { message: request.message, nickname: request.nickname, locale: request.locale, clientTime: request.clientTime };
  // The answer goes into the bubble: a longer reply is not read beyond what the bubble could show.
  return authPostJson('/sprite/chat', body, readChatReply, SERVICE_TEXT_MAX_BYTES);
}

// The plain requests below carry no token and no time-out; their callers handle failures.

export interface WeatherReply {
  ok: boolean;
  text: string;
  temp: number | null;
}

// The caller's signal bounds the request; the overlay gives it the client's usual time limit.
export async function fetchWeather(city: string, signal?: AbortSignal): Promise<WeatherReply> {
  const query = city ? `?city=${encodeURIComponent(city)}` : '';
  const reply = await fetch(apiUrl(`/sprite/weather${query}`), signal ? { signal } : {});
  const v = ((await reply.json()) ?? {}) as Record<string, unknown>;
  const ok = v.ok === true;
  return {
    ok,
    text: ok && typeof v.text === 'string' ? v.text : '',
    temp: typeof v.temp === 'number' && Number.isFinite(v.temp) ? v.temp : null,
  };
}

export interface DesktopSignIn {
  accessToken: string;
  user: unknown;
}

// One poll of the browser sign-in; null means "not yet" (an "ok" without a token included).
// The signal ends a poll that hangs, in its reply or its body.
export async function pollDesktopSignIn(code: string, signal?: AbortSignal): Promise<DesktopSignIn | null> {
  const url = apiUrl(`/auth/desktop/poll?code=${encodeURIComponent(code)}`);
  const reply = signal ? await untilAborted(fetch(url, { signal }), signal) : await fetch(url);
  const v = (await (signal ? untilAborted(reply.json(), signal) : reply.json())) as Record<string, unknown> | null;
  if (!v || typeof v !== 'object' || v.status !== 'ok') return null;
  if (typeof v.accessToken !== 'string' || v.accessToken === '') return null;
  return { accessToken: v.accessToken, user: v.user ?? null };
}

// The service's site configuration; an error status or a body that is not a JSON object gives none.
export async function fetchSiteConfig(): Promise<Record<string, unknown> | null> {
  const reply = await fetch(apiUrl('/order/site-config'));
  if (!reply.ok) return null;
  const v: unknown = await reply.json();
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}
