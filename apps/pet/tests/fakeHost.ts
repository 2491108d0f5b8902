import { setHostChannel, type HostChannel } from '../src/bridge/ipc';

export const CONFIG_DIR = '/home/u/.config/CritterPal';

interface Request {
  cmd: string;
  args: Record<string, unknown>;
}

// The store plugin's file text: two-space indentation, keys in byte order.
function storeText(value: unknown): string {
  const sorted = (v: unknown): unknown =>
    Array.isArray(v)
      ? v.map(sorted)
      : v && typeof v === 'object'
        ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sorted((v as Record<string, unknown>)[k])]))
        : v;
  return JSON.stringify(sorted(value), null, 2);
}

// A host with files in memory and the store, fs, log, window, event and autostart services the pages use.
// Every reply arrives on a later task, so overlapping calls interleave as they do with the real host.
export function installFakeHost({
  windows = ['main', 'setting'],
  autostart = false,
  install = setHostChannel,
}: { windows?: string[]; autostart?: boolean; install?: (channel: HostChannel) => void } = {}) {
  const files = new Map<string, string>();
  const logs: Array<{ level: number; message: string }> = [];
  const emitted: Array<{ event: string; payload: unknown }> = [];
  const sent: Request[] = [];
  const callbacks = new Map<number, (event: unknown) => void>();
  const listeners = new Map<string, number[]>();
  const stores = new Map<number, { path: string; data: Record<string, unknown> }>();
  const failures = new Map<string, string>();
  let registered = autostart;
  let nextId = 1;

  function answer({ cmd, args }: Request): { ok?: unknown; err?: string } {
    const failure = failures.get(cmd);
    if (failure !== undefined) {
      failures.delete(cmd);
      return { err: failure };
    }
    const path = String(args.path ?? '');
    switch (cmd) {
      case 'combine_config_path':
        return { ok: `${CONFIG_DIR}/${String(args.config_name)}` };
      case 'plugin:fs|exists':
        return { ok: files.has(path) };
      case 'plugin:fs|read_text_file': {
        const text = files.get(path);
        if (text === undefined) return { err: `failed to read ${path}: No such file or directory` };
        return { ok: text.startsWith('\uFEFF') ? text.slice(1) : text };
      }
      case 'plugin:fs|read_file': {
        const text = files.get(path);
        if (text === undefined) return { err: `failed to read ${path}: No such file or directory` };
        const bytes = new TextEncoder().encode(text);
        return { ok: args.encoding === 'base64' ? btoa(String.fromCharCode(...bytes)) : Array.from(bytes) };
      }
      case 'plugin:fs|write_file': {
        const data = args.data;
        const bytes =
          args.encoding === 'base64'
            ? Uint8Array.from(atob(String(data)), (c) => c.charCodeAt(0))
            : typeof data === 'string'
              ? new TextEncoder().encode(data)
              : new Uint8Array(data as number[]);
        files.set(path, new TextDecoder().decode(bytes));
        return { ok: null };
      }
      case 'plugin:fs|remove':
        if (!files.delete(path)) return { err: `failed to remove ${path}: No such file or directory` };
        return { ok: null };
      case 'plugin:store|load': {
        for (const [rid, store] of stores) if (store.path === path) return { ok: rid };
        let data: Record<string, unknown> = {};
        const text = files.get(path);
        if (text !== undefined) {
          try {
            data = JSON.parse(text.replace(/^(\uFEFF)+/, ''));
          } catch {
            return { err: `failed to parse store file ${path}: not valid JSON` };
          }
        }
        const rid = nextId++;
        stores.set(rid, { path, data });
        return { ok: rid };
      }
      case 'plugin:store|get': {
        const store = stores.get(Number(args.rid));
        if (!store) return { err: `unknown store resource id ${String(args.rid)}` };
        return { ok: store.data[String(args.key)] ?? null };
      }
      case 'plugin:store|set': {
        const store = stores.get(Number(args.rid));
        if (!store) return { err: `unknown store resource id ${String(args.rid)}` };
        store.data[String(args.key)] = args.value;
        return { ok: null };
      }
      case 'plugin:store|save': {
        const store = stores.get(Number(args.rid));
        if (!store) return { err: `unknown store resource id ${String(args.rid)}` };
        files.set(store.path, storeText(store.data));
        return { ok: null };
      }
      case 'plugin:log|log':
        logs.push({ level: Number(args.level), message: String(args.message) });
        return { ok: null };
      case 'plugin:window|get_all_windows':
        return { ok: windows };
      case 'plugin:autostart|is_enabled':
        return { ok: registered };
      case 'plugin:autostart|enable':
        registered = true;
        return { ok: null };
      case 'plugin:autostart|disable':
        registered = false;
        return { ok: null };
      case 'plugin:event|listen': {
        const event = String(args.event);
        listeners.set(event, [...(listeners.get(event) ?? []), Number(args.handler)]);
        return { ok: nextId++ };
      }
      case 'plugin:event|unlisten':
        return { ok: null };
      case 'plugin:event|emit': {
        const event = String(args.event);
        emitted.push({ event, payload: args.payload });
        for (const handler of listeners.get(event) ?? []) callbacks.get(handler)?.({ event, id: 0, payload: args.payload });
        return { ok: null };
      }
      default:
        return { err: `Command ${cmd} not found` };
    }
  }

  const channel: HostChannel = {
    key: 'test-key',
    post: (message) =>
      new Promise((resolve) => {
        const request = JSON.parse(message) as Request;
        sent.push(request);
        setTimeout(() => resolve(JSON.stringify(answer(request))), 0);
      }),
    register: (cb) => {
      const id = nextId++;
      callbacks.set(id, cb);
      return id;
    },
    unregister: (id) => void callbacks.delete(id),
  };
  install(channel);

  const settingsPath = `${CONFIG_DIR}/settings.json`;
  return {
    files,
    logs,
    emitted,
    sent,
    settingsPath,
    isRegistered: () => registered,
    // The next call of `cmd` fails with `error`.
    failOnce: (cmd: string, error: string) => void failures.set(cmd, error),
    writeSettings: (app: unknown) => files.set(settingsPath, storeText({ app })),
    readSettings: () => JSON.parse(files.get(settingsPath) ?? 'null')?.app,
    commands: () => sent.map((r) => r.cmd),
  };
}
