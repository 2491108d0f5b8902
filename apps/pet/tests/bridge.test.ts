import { afterEach, describe, expect, it } from 'vitest';
import { emit, HostError, invoke, listen, setHostChannel, type HostChannel } from '../src/bridge/ipc';

// A host that answers from a table and records what the page sent.
function fakeHost(answer: (request: { cmd: string; args: Record<string, unknown>; key: string }) => string) {
  const sent: Array<{ cmd: string; args: Record<string, unknown>; key: string }> = [];
  const callbacks = new Map<number, (e: unknown) => void>();
  let next = 1;
  const channel: HostChannel = {
    key: 'k-123',
    post: async (message) => {
      const request = JSON.parse(message);
      sent.push(request);
      return answer(request);
    },
    register: (cb) => {
      const id = next++;
      callbacks.set(id, cb);
      return id;
    },
    unregister: (id) => void callbacks.delete(id),
  };
  return { channel, sent, callbacks };
}

afterEach(() => setHostChannel(null));

describe('invoke', () => {
  it.each([
    ['a value', '{"ok":{"x":1}}', { resolves: { x: 1 } }],
    ['null', '{"ok":null}', { resolves: null }],
    ['an error text', '{"err":"Command plugin:fs|seek not allowed by ACL"}', { rejects: 'Command plugin:fs|seek not allowed by ACL' }],
    ['a malformed reply', 'undefined', { rejects: 'malformed reply to combine_config_path' }],
  ])('passes on %s', async (_name, reply, expected) => {
    const host = fakeHost(() => reply);
    setHostChannel(host.channel);
    const call = invoke('combine_config_path', { config_name: 'a.json' });
    if ('resolves' in expected) await expect(call).resolves.toEqual(expected.resolves);
    else await expect(call).rejects.toBe(expected.rejects);
    expect(host.sent).toEqual([{ cmd: 'combine_config_path', args: { config_name: 'a.json' }, key: 'k-123' }]);
  });

  it('rejects with a HostError holding the text and the code when the host gives a code', async () => {
    const host = fakeHost(() => '{"err":"network error while fetching the release manifest","code":"update_network_failed"}');
    setHostChannel(host.channel);
    const failure = await invoke('plugin:updater|check').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(HostError);
    expect(failure).toMatchObject({ message: 'network error while fetching the release manifest', code: 'update_network_failed' });
  });

  it('fails with a text when the page has no host bridge', async () => {
    await expect(invoke('quit_app')).rejects.toBe('the host bridge is not available on this page');
  });
});

describe('listen and emit', () => {
  it('registers a callback, delivers events to it and unregisters it once', async () => {
    const host = fakeHost((r) => (r.cmd === 'plugin:event|listen' ? '{"ok":7}' : '{"ok":null}'));
    setHostChannel(host.channel);
    const seen: unknown[] = [];
    const unlisten = await listen<{ n: number }>('tray-command', (e) => seen.push(e.payload));
    expect(host.sent[0]).toMatchObject({ cmd: 'plugin:event|listen', args: { event: 'tray-command', handler: 1 } });
    host.callbacks.get(1)?.({ event: 'tray-command', id: 7, payload: { n: 2 } });
    expect(seen).toEqual([{ n: 2 }]);
    unlisten();
    unlisten();
    await Promise.resolve();
    expect(host.callbacks.size).toBe(0);
    expect(host.sent.filter((r) => r.cmd === 'plugin:event|unlisten')).toEqual([
      { cmd: 'plugin:event|unlisten', args: { event: 'tray-command', eventId: 7 }, key: 'k-123' },
    ]);
  });

  it('drops the callback when the host refuses the listener', async () => {
    const host = fakeHost(() => '{"err":"invalid event name: a b"}');
    setHostChannel(host.channel);
    await expect(listen('a b', () => undefined)).rejects.toBe('invalid event name: a b');
    expect(host.callbacks.size).toBe(0);
  });

  it('emits with a null payload when none is given', async () => {
    const host = fakeHost(() => '{"ok":null}');
    setHostChannel(host.channel);
    await emit('settingWindowToPetOverlay');
    expect(host.sent[0]?.args).toEqual({ event: 'settingWindowToPetOverlay', payload: null });
  });
});
