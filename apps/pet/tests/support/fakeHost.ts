// The one stand-in for the host in page tests: the program's and the plugins' commands that the pages call,
// on real temporary folders, answering as the host does (tests/contract/host-plugins.json holds both to it).
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, isAbsolute, join, normalize, sep } from 'node:path';
import { setHostChannel, type HostChannel } from '../../src/bridge/ipc';
import { forgetAssetCacheState } from '../../src/engine/assetCache';
import { forgetAuthStore } from '../../src/engine/authStore';
import { forgetSettingsHandles } from '../../src/settings/hostHandles';
import { SETTINGS_FILE_MAX_BYTES, SETTINGS_MAX_DEPTH } from '../../src/settings/defaults';
import { jsonNestingDepth } from '../../src/settings/jsonDepth';

type Args = Record<string, unknown>;

export interface HostRequest {
  cmd: string;
  args: Args;
}

export interface FakeHostOptions {
  windows?: string[];
  autostart?: boolean;
  install?: (channel: HostChannel | null) => void;
}

// A map-like view of files by absolute path.
export interface FileView {
  get(path: string): string | undefined;
  set(path: string, text: string): void;
  has(path: string): boolean;
  delete(path: string): void;
}

export interface FakeHost {
  root: string;
  appData: string;
  configDir: string;
  authFile: string;
  settingsPath: string;
  secrets: Map<string, string>;
  credentialsDown: boolean;
  files: FileView;
  logs: Array<{ level: number; message: string }>;
  emitted: Array<{ event: string; payload: unknown }>;
  sent: HostRequest[];
  commands(): string[];
  isRegistered(): boolean;
  // The next call of `cmd` fails with `error`.
  failOnce(cmd: string, error: string): void;
  writeSettings(app: unknown): void;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- tests read fields freely
  readSettings(): any;
  readAuthFile(): Record<string, unknown>;
  writeAuthFile(content: Record<string, unknown>): void;
  // Answers one request as the channel would, without the channel (for the contract table).
  answer(request: HostRequest): { ok?: unknown; err?: string };
  dispose(): void;
}

// The store plugin's file text: two-space indentation, keys in byte order, no final line break.
export function storeText(value: unknown): string {
  const sorted = (v: unknown): unknown =>
    Array.isArray(v)
      ? v.map(sorted)
      : v && typeof v === 'object'
        ? Object.fromEntries(
            Object.keys(v)
              .sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : 1))
              .map((k) => [k, sorted((v as Args)[k])]),
          )
        : v;
  return JSON.stringify(sorted(value), null, 2);
}

class HostError extends Error {}

// A reply after a few turns of the microtask queue: later than the caller's own code, and still on time when a
// test fakes the timers.
const laterTask = (run: () => void) => {
  void Promise.resolve().then(() => undefined).then(() => undefined).then(run);
};

export function startFakeHost({ windows = ['main', 'setting'], autostart = false, install = setHostChannel }: FakeHostOptions = {}): FakeHost {
  // A new host has new folders: the page forgets the paths and store ids of the last one.
  forgetSettingsHandles();
  const root = mkdtempSync(join(tmpdir(), 'cp-host-'));
  const appData = join(root, 'data', 'com.critterpal.desktop');
  const configDir = join(root, 'config', 'CritterPal');
  mkdirSync(appData, { recursive: true });
  mkdirSync(configDir, { recursive: true });
  const stores = new Map<number, { path: string; data: Args }>();
  const callbacks = new Map<number, (event: unknown) => void>();
  const listeners = new Map<string, number[]>();
  const failures = new Map<string, string>();
  let registered = autostart;
  let nextId = 1;

  // Paths the pages may reach: below the configuration folder or the application data folder.
  const scoped = (args: Args): string => {
    const given = String(args.path ?? '');
    if (given.split(/[\\/]/).includes('..')) throw new HostError('cannot traverse directory, rewrite the path without the use of `../`');
    const path = args.baseDir === 'AppData' ? join(appData, given) : normalize(given);
    const inside = [appData, configDir].some((base) => path === base || path.startsWith(base + sep));
    if (!isAbsolute(path) || !inside) throw new HostError(`forbidden path: ${given}`);
    return path;
  };
  const store = (args: Args) => {
    const s = stores.get(Number(args.rid));
    if (!s) throw new HostError(`unknown store resource id ${String(args.rid)}`);
    return s;
  };
  const readStoreFile = (path: string): Args => {
    if (!existsSync(path)) return {};
    let value: unknown;
    try {
      value = JSON.parse(readFileSync(path, 'utf8').replace(/^(\uFEFF)+/, ''));
    } catch {
      throw new HostError(`failed to parse store file ${path}: not valid JSON`);
    }
    if (!value || typeof value !== 'object' || Array.isArray(value)) throw new HostError(`failed to parse store file ${path}: not a JSON object`);
    return value as Args;
  };
  // As the host's stores: a file that cannot be loaded is moved aside and the store starts empty; settings.json
  // is kept as it is and refused.
  const loadStoreFile = (path: string): Args => {
    try {
      return readStoreFile(path);
    } catch (error) {
      if (path === join(configDir, 'settings.json')) throw error;
      renameSync(path, `${path}.bad-${Date.now()}`);
      return {};
    }
  };

  function run(cmd: string, args: Args): unknown {
    switch (cmd) {
      case 'combine_config_path':
        // As the host joins: an empty name gives the folder with a final separator.
        return `${configDir}/${String(args.config_name)}`;
      case 'set_aside_broken_settings': {
        // As the host judges: over the size, deeper than the depth, no JSON object, or an "app" that is no object.
        const path = join(configDir, 'settings.json');
        if (!existsSync(path)) return null;
        const text = statSync(path).size > SETTINGS_FILE_MAX_BYTES ? null : readFileSync(path, 'utf8').replace(/^(\uFEFF)+/, '');
        let usable = false;
        try {
          const doc = text !== null && jsonNestingDepth(text, SETTINGS_MAX_DEPTH) <= SETTINGS_MAX_DEPTH ? JSON.parse(text) as unknown : null;
          const app = doc && typeof doc === 'object' && !Array.isArray(doc) ? (doc as Args).app : [];
          usable = app === undefined || app === null || (typeof app === 'object' && !Array.isArray(app));
        } catch {
          usable = false;
        }
        if (usable) return null;
        const aside = `settings.json.bad-${Date.now()}`;
        renameSync(path, join(configDir, aside));
        return aside;
      }
      case 'plugin:path|resolve_directory':
        if (args.directory !== 'AppData') throw new HostError(`unknown base directory ${String(args.directory)}`);
        return appData;
      case 'plugin:fs|exists':
        return existsSync(scoped(args));
      case 'plugin:fs|read_text_file': {
        const path = scoped(args);
        if (!existsSync(path)) throw new HostError(`failed to read ${path}: No such file or directory`);
        const maxBytes = ((args.options ?? {}) as Args).maxBytes;
        if (typeof maxBytes === 'number' && statSync(path).size > maxBytes)
          throw new HostError(`failed to read ${path}: larger than ${maxBytes} bytes`);
        const text = readFileSync(path, 'utf8');
        return text.startsWith('\uFEFF') ? text.slice(1) : text;
      }
      case 'plugin:fs|mkdir':
        mkdirSync(scoped(args), { recursive: args.recursive === true });
        return null;
      case 'plugin:fs|write_file': {
        const path = scoped(args);
        if (!existsSync(dirname(path))) throw new HostError(`failed to write ${path}: No such file or directory`);
        const options = (args.options ?? {}) as Args;
        const data =
          options.encoding === 'base64'
            ? Buffer.from(String(args.data), 'base64')
            : typeof args.data === 'string'
              ? Buffer.from(args.data)
              : Buffer.from(args.data as number[]);
        writeFileSync(path, data, { flag: options.append === true || args.append === true ? 'a' : 'w' });
        return null;
      }
      case 'plugin:fs|read_file': {
        const path = scoped(args);
        if (!existsSync(path)) throw new HostError(`failed to read ${path}: No such file or directory`);
        const bytes = readFileSync(path);
        return ((args.options ?? {}) as Args).encoding === 'base64' ? bytes.toString('base64') : [...bytes];
      }
      case 'plugin:fs|rename': {
        const options = (args.options ?? {}) as Args;
        const from = scoped({ path: args.oldPath, baseDir: options.oldPathBaseDir });
        const to = scoped({ path: args.newPath, baseDir: options.newPathBaseDir });
        if (!existsSync(from)) throw new HostError(`failed to rename ${from}: No such file or directory`);
        renameSync(from, to);
        return null;
      }
      case 'plugin:fs|remove': {
        const path = scoped(args);
        if (!existsSync(path)) throw new HostError(`failed to remove ${path}: No such file or directory`);
        if (statSync(path).isDirectory() && args.recursive !== true) rmSync(path);
        else rmSync(path, { recursive: args.recursive === true });
        return null;
      }
      case 'plugin:store|load': {
        const path = String(args.path);
        for (const [rid, s] of stores) if (s.path === path) return rid;
        const data = loadStoreFile(path);
        const rid = nextId++;
        stores.set(rid, { path, data });
        return rid;
      }
      case 'plugin:store|get':
        return store(args).data[String(args.key)] ?? null;
      case 'plugin:store|set':
        if (!('value' in args)) throw new HostError("missing argument 'value'");
        store(args).data[String(args.key)] = args.value;
        return null;
      case 'plugin:store|delete': {
        const s = store(args);
        const key = String(args.key);
        const existed = key in s.data;
        delete s.data[key];
        return existed;
      }
      case 'plugin:store|keys':
        return Object.keys(JSON.parse(storeText(store(args).data)) as Args);
      case 'plugin:store|reload': {
        const s = store(args);
        s.data = readStoreFile(s.path);
        return null;
      }
      case 'plugin:store|save': {
        const s = store(args);
        writeFileSync(s.path, storeText(s.data));
        return null;
      }
      case 'plugin:log|log':
        host.logs.push({ level: Number(args.level), message: String(args.message) });
        return null;
      case 'plugin:window|get_all_windows':
        return windows;
      case 'plugin:autostart|is_enabled':
        return registered;
      case 'plugin:autostart|enable':
        registered = true;
        return null;
      case 'plugin:autostart|disable':
        registered = false;
        return null;
      case 'plugin:event|listen': {
        const event = String(args.event);
        listeners.set(event, [...(listeners.get(event) ?? []), Number(args.handler)]);
        return nextId++;
      }
      case 'plugin:event|unlisten':
        return null;
      case 'plugin:event|emit': {
        const event = String(args.event);
        host.emitted.push({ event, payload: args.payload });
        for (const handler of listeners.get(event) ?? []) callbacks.get(handler)?.({ event, id: 0, payload: args.payload });
        return null;
      }
      case 'plugin:credentials|get':
      case 'plugin:credentials|set':
      case 'plugin:credentials|delete': {
        if (host.credentialsDown) throw new HostError('no Secret Service on the session bus');
        const account = String(args.account);
        if (cmd.endsWith('get')) return host.secrets.get(account) ?? null;
        if (cmd.endsWith('set')) host.secrets.set(account, String(args.secret));
        else host.secrets.delete(account);
        return null;
      }
      default:
        throw new HostError(`Command ${cmd} not found`);
    }
  }

  const files: FileView = {
    get: (path) => (existsSync(path) ? readFileSync(path, 'utf8') : undefined),
    set: (path, text) => {
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(path, text);
    },
    has: (path) => existsSync(path),
    delete: (path) => rmSync(path, { force: true }),
  };

  const settingsPath = join(configDir, 'settings.json');
  const authFile = join(configDir, 'auth.json');
  const host: FakeHost = {
    root,
    appData,
    configDir,
    authFile,
    settingsPath,
    secrets: new Map(),
    credentialsDown: false,
    files,
    logs: [],
    emitted: [],
    sent: [],
    commands: () => host.sent.map((r) => r.cmd),
    isRegistered: () => registered,
    failOnce: (cmd, error) => void failures.set(cmd, error),
    writeSettings: (app) => files.set(settingsPath, storeText({ app })),
    readSettings: () => (JSON.parse(files.get(settingsPath) ?? 'null') as { app?: Record<string, unknown> } | null)?.app,
    readAuthFile: () => (existsSync(authFile) ? (JSON.parse(readFileSync(authFile, 'utf8')) as Record<string, unknown>) : {}),
    writeAuthFile: (content) => writeFileSync(authFile, JSON.stringify(content)),
    answer: ({ cmd, args }) => {
      const failure = failures.get(cmd);
      if (failure !== undefined) {
        failures.delete(cmd);
        return { err: failure };
      }
      try {
        return { ok: run(cmd, args) ?? null };
      } catch (error) {
        return { err: error instanceof Error ? error.message : String(error) };
      }
    },
    // The pages' per-load state goes with the host, as it would with the page.
    dispose: () => {
      install(null);
      rmSync(root, { recursive: true, force: true });
      forgetAuthStore();
      forgetAssetCacheState();
    },
  };

  // Every reply arrives on a later task, so overlapping calls interleave as they do with the real host.
  install({
    key: 'test-key',
    post: (message) =>
      new Promise((resolve) => {
        const request = JSON.parse(message) as HostRequest;
        host.sent.push(request);
        laterTask(() => resolve(JSON.stringify(host.answer(request))));
      }),
    register: (cb) => {
      const id = nextId++;
      callbacks.set(id, cb);
      return id;
    },
    unregister: (id) => void callbacks.delete(id),
  });
  return host;
}

// The files below a folder of the application data folder, dot files included.
export function filesIn(host: FakeHost, folder: string): string[] {
  const path = join(host.appData, folder);
  return existsSync(path) ? readdirSync(path).sort() : [];
}
