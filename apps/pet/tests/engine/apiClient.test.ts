// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  API_BASE,
  API_TIMEOUT_MS,
  ApiError,
  authGetJson,
  authPostJson,
  fetchBubbleText,
  fetchPetManifest,
  fetchWeather,
  fetchWithTimeout,
  normalizeApiBase,
  pollDesktopSignIn,
  postJson,
  requestChatReply,
} from '../../src/engine/apiClient';
import { fetchSpriteManifest } from '../../src/engine/sprites';
import { installFetch, json, stall, streamed, text, bytes } from './fakeFetch';
import { startFakeHost, type FakeHost } from '../support/fakeHost';

let host: FakeHost;
beforeEach(() => {
  host = startFakeHost();
  host.secrets.set('access-token', 'tok-1');
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  host.dispose();
});

const video = { version: 2, assetType: 'video_sprite', defaultAction: 'idle', actions: { idle: { alpha: 'https://cdn.example/idle.webm' } } };

describe('API base', () => {
  it.each([
    [undefined, 'https://api.critterpal.example/api'],
    ['', 'https://api.critterpal.example/api'],
    ['https://127.0.0.1:3300/api/', 'https://127.0.0.1:3300/api'],
    ['https://127.0.0.1:3300/api//', 'https://127.0.0.1:3300/api/'],
    ['https://h.example/api', 'https://h.example/api'],
  ])('%j gives %j', (raw, expected) => {
    expect(normalizeApiBase(raw)).toBe(expected);
  });

  it('appends paths directly', async () => {
    const sent = installFetch(() => json([]));
    await authGetJson('/sprite');
    expect(sent[0]!.url).toBe(`${API_BASE}/sprite`);
  });
});

describe('request headers', () => {
  it('sends the bearer token on authenticated calls and a content type only on POST', async () => {
    const sent = installFetch(() => json({ ok: true }));
    await authGetJson('/sprite');
    await authPostJson('/sprite/chat', { message: 'hi' });
    await postJson('/auth/login', { email: 'a@b', password: 'pw' });
    expect(sent.map((r) => [r.method, r.headers])).toEqual([
      ['GET', { authorization: 'Bearer tok-1' }],
      ['POST', { authorization: 'Bearer tok-1', 'content-type': 'application/json' }],
      ['POST', { 'content-type': 'application/json' }],
    ]);
    expect(JSON.parse(sent[2]!.body!)).toEqual({ email: 'a@b', password: 'pw' });
  });

  it.each([
    ['no token', null],
    ['an empty token', ''],
  ])('raises "not authenticated" with status 401 and sends nothing with %s', async (_name, token) => {
    host.secrets.delete('access-token');
    if (token !== null) host.secrets.set('access-token', token);
    const sent = installFetch(() => json({}));
    const error = await authGetJson('/sprite').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: 'ApiError', message: 'not authenticated', status: 401 });
    expect(sent).toHaveLength(0);
  });
});

describe('failed replies', () => {
  it.each([
    ['a 500 with an empty message', () => json({ message: '' }, 500, 'Internal Server Error'), 'Internal Server Error', 500],
    ['a 502 whose body is not JSON', () => text('<html>bad gateway</html>', 502, 'Bad Gateway'), 'Bad Gateway', 502],
    ['a 503 with a message', () => json({ message: 'maintenance' }, 503, 'Service Unavailable'), 'maintenance', 503],
    ['a 401 from the service', () => json({ message: 'token expired' }, 401, 'Unauthorized'), 'token expired', 401],
  ])('raise an ApiError for %s', async (_name, reply, message, status) => {
    installFetch(reply);
    const error = await authGetJson('/sprite').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ message, status });
  });

  it('rejects a success reply whose body is not JSON', async () => {
    installFetch(() => text('not json'));
    await expect(authGetJson('/sprite')).rejects.toThrow(SyntaxError);
  });

  it.each([
    ['a manifest missing its actions', { version: 2, assetType: 'video_sprite' }, /actions is missing/],
    ['a manifest with a negative duration', { ...video, actions: { idle: { alpha: 'https://c.example/i.webm', durationMs: -5 } } }, /durationMs/],
    ['a manifest with an absurd scale', { ...video, scale: 1e9 }, /scale/],
    ['a manifest whose clip is not a web address', { ...video, actions: { idle: { alpha: 'javascript:alert(1)' } } }, /alpha is not a web address/],
    ['a pet manifest without a model', { faceDir: '-x' }, /glb/],
  ])('raise an ApiError with the reply status for %s', async (_name, body, message) => {
    installFetch(() => json(body));
    const error = await fetchSpriteManifest('s1').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect((error as ApiError).message).toMatch(message);
    expect((error as ApiError).status).toBe(200);
  });
});

describe('time-outs', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  });

  async function settlesAt(call: Promise<unknown>, ms: number): Promise<string> {
    const outcome = call.then(() => 'resolved', (e: Error) => e.name);
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(await Promise.race([outcome, Promise.resolve('pending')])).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    return outcome;
  }

  it('aborts a JSON call whose reply does not begin within 15 seconds', async () => {
    installFetch((_r, signal) => stall(signal));
    expect(await settlesAt(authGetJson('/sprite'), API_TIMEOUT_MS)).toBe('TimeoutError');
  });

  it('keeps the limit until the body is read: a reply that stalls in its body fails at 15 seconds', async () => {
    installFetch((_r, signal) => streamed([new TextEncoder().encode('[{"id":')], 'stall', signal));
    expect(await settlesAt(authGetJson('/sprite'), API_TIMEOUT_MS)).toBe('TimeoutError');
  });

  it('lets fetchWithTimeout hand out the reply once its headers arrive', async () => {
    installFetch((_r, signal) => streamed([bytes(1)], 'stall', signal));
    const reply = await fetchWithTimeout('https://x.example/', {}, 1000);
    await vi.advanceTimersByTimeAsync(5000);
    expect(reply.status).toBe(200);
  });

  it('follows the caller\'s own abort signal', async () => {
    installFetch((_r, signal) => stall(signal));
    const controller = new AbortController();
    const call = fetchWithTimeout('https://x.example/', { signal: controller.signal }, 1000).catch((e: Error) => e.name);
    controller.abort(new DOMException('gone', 'AbortError'));
    expect(await call).toBe('AbortError');
  });
});

describe('request functions', () => {
  it.each([
    ['a sprite manifest', () => fetchSpriteManifest('a/b?c#d'), `${API_BASE}/sprite/a%2Fb%3Fc%23d/manifest`],
    ['a pet manifest', () => fetchPetManifest('../x'), `${API_BASE}/pet/..%2Fx/manifest`],
    ['a bubble with a locale', () => fetchBubbleText('p 1', 'zh-CN'), `${API_BASE}/pet/p%201/bubble?locale=zh-CN`],
    ['a bubble without a locale', () => fetchBubbleText('p1'), `${API_BASE}/pet/p1/bubble`],
  ])('percent-encode the id of %s', async (_name, call, url) => {
    const sent = installFetch(() => json(url.includes('/pet/') && url.includes('manifest') ? { glb: 'https://c.example/a.glb' } : url.includes('bubble') ? { text: 'hi' } : video));
    await call();
    expect(sent[0]!.url).toBe(url);
  });

  it('posts the chat fields in order and reads the reply fields', async () => {
    const sent = installFetch(() => json({ ok: true, text: 'hello', extra: 1 }));
    const reply = await requestChatReply({ message: 'hi', nickname: 'Bo', locale: 'en', clientTime: 'Monday 10:00' });
    expect(sent[0]!.url).toBe(`${API_BASE}/sprite/chat`);
    expect(sent[0]!.body).toBe('{"message":"hi","nickname":"Bo","locale":"en","clientTime":"Monday 10:00"}');
    expect(reply).toEqual({ ok: true, text: 'hello', reason: '' });
  });

  it('reads no more of a 4 MB chat reply than a bubble could show, and cuts its text with an ellipsis', async () => {
    const body = new TextEncoder().encode(JSON.stringify({ ok: true, text: '你好😀'.repeat(400000) }));
    let pulled = 0;
    const chunk = 64 * 1024;
    installFetch(() => {
      const stream = new ReadableStream<Uint8Array>({
        pull(controller) {
          if (pulled >= body.length) return controller.close();
          controller.enqueue(body.subarray(pulled, pulled + chunk));
          pulled += chunk;
        },
      }, { highWaterMark: 0 });
      return new Response(stream, { status: 200 });
    });
    const reply = await requestChatReply({ message: 'hi', nickname: '', locale: 'zh', clientTime: '' });
    expect(body.length).toBeGreaterThan(4_000_000);
    expect(pulled).toBeLessThanOrEqual(chunk);
    expect(reply.ok).toBe(true);
    expect(reply.text.endsWith('…')).toBe(true);
    expect(reply.text.length).toBeLessThan(2 * 300);
    expect(reply.text.slice(0, -1)).toMatch(/^(你好😀)*(你|你好)?$/u);
  });

  it.each([
    ['a quota reply with a long text after its reason', { ok: false, reason: 'quota', text: 'x'.repeat(100000) }, { ok: false, text: 'x'.repeat(299) + '…', reason: 'quota' }],
    ['a long text that arrives whole', { ok: true, text: 'y'.repeat(2000) }, { ok: true, text: 'y'.repeat(2000), reason: '' }],
  ])('reads %s', async (_name, value, expected) => {
    installFetch(() => json(value));
    const reply = await requestChatReply({ message: 'hi', nickname: '', locale: 'en', clientTime: '' });
    expect(reply).toEqual(expected);
  });

  it.each([
    [{ status: 'ok', accessToken: 't', user: { email: 'a@b' } }, { accessToken: 't', user: { email: 'a@b' } }],
    [{ status: 'ok' }, null],
    [{ status: 'ok', accessToken: '' }, null],
    [{ status: 'pending' }, null],
  ])('reads the sign-in poll %j as %j', async (reply, expected) => {
    const sent = installFetch(() => json(reply, 404));
    expect(await pollDesktopSignIn('c&d=1')).toEqual(expected);
    expect(sent[0]!.url).toBe(`${API_BASE}/auth/desktop/poll?code=c%26d%3D1`);
    expect(sent[0]!.headers).toEqual({});
  });

  it.each([
    [{ ok: true, text: '小雨', temp: 12 }, { ok: true, text: '小雨', temp: 12 }],
    [{ ok: false, text: '晴', temp: 36 }, { ok: false, text: '', temp: 36 }],
    [{ ok: true, text: '晴', temp: null }, { ok: true, text: '晴', temp: null }],
  ])('reads the weather %j', async (reply, expected) => {
    const sent = installFetch(() => json(reply));
    expect(await fetchWeather('São Paulo')).toEqual(expected);
    expect(sent[0]!.url).toBe(`${API_BASE}/sprite/weather?city=S%C3%A3o%20Paulo`);
  });
});
