import { afterEach, describe, expect, it } from 'vitest';
import { setHostChannel } from '../../src/bridge/ipc';
import { browserEnv } from '../../src/engine/behavior/browserEnv';

afterEach(() => setHostChannel(null));

describe('the page environment', () => {
  it('is one per page, with one frame source, and reaches the host through the bridge', async () => {
    const env = browserEnv();
    expect(browserEnv()).toBe(env);
    const u = env.random();
    expect(u >= 0 && u < 1).toBe(true);
    const hour = env.wall.hour();
    expect(hour).toBe(new Date().getHours());
    const times = await Promise.all([0, 1].map(() => new Promise<number>((resolve) => env.frames.request(resolve))));
    expect(times[0]).toBe(times[1]);
    const sent: string[] = [];
    setHostChannel({
      key: 'k',
      post: async (message) => {
        sent.push(message);
        return JSON.stringify({ ok: 61.5 });
      },
      register: () => 1,
      unregister: () => {},
    });
    await expect(env.invoke('get_memory_usage')).resolves.toBe(61.5);
    expect(JSON.parse(sent[0]!)).toEqual({ cmd: 'get_memory_usage', args: {}, key: 'k' });
  });
});
