import { setHostChannel, type HostChannel } from '../../src/bridge/ipc';
import { startFakeHost } from '../support/fakeHost';

export type Answer = (args: Record<string, unknown>) => { ok?: unknown; err?: string };

// The pages' fake host, with the few desktop commands of a settings tab answered on top.
export function settingsHost(extra: Record<string, Answer> = {}) {
  let inner: HostChannel | null = null;
  const host = startFakeHost({ install: (c) => (inner = c) });
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  const base = inner as unknown as HostChannel;
  setHostChannel({
    key: base.key,
    register: base.register,
    unregister: base.unregister,
    post: async (message) => {
      const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
      calls.push({ cmd, args });
      const answer = extra[cmd];
      if (answer) return JSON.stringify(answer(args));
      return base.post(message);
    },
  });
  host.writeSettings({ language: 'en' });
  return { host, calls };
}
