import { appendFileSync, existsSync, mkdirSync, renameSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { setHostChannel } from '../../src/bridge/ipc';
import { forgetAuthStore } from '../../src/engine/authStore';
import { forgetAssetCacheState } from '../../src/engine/assetCache';

type Args = Record<string, unknown>;

// A host on real folders: the store plugin, the fs plugin, the path plugin, a credential store.
export interface FakeHost {
  root: string;
  appData: string;
  configDir: string;
  authFile: string;
  secrets: Map<string, string>;
  credentialsDown: boolean;
  sent: string[];
  commands: string[];
  readAuthFile(): Record<string, unknown>;
  writeAuthFile(content: Record<string, unknown>): void;
  dispose(): void;
}

export function startFakeHost(): FakeHost {
  const root = mkdtempSync(join(tmpdir(), 'cp-engine-'));
  const appData = join(root, 'data', 'com.critterpal.desktop');
  const configDir = join(root, 'config', 'CritterPal');
  mkdirSync(appData, { recursive: true });
  mkdirSync(configDir, { recursive: true });
  const stores = new Map<number, { path: string; data: Record<string, unknown> }>();
  let nextRid = 1;

  const host: FakeHost = {
    root,
    appData,
    configDir,
    authFile: join(configDir, 'auth.json'),
    secrets: new Map(),
    credentialsDown: false,
    sent: [],
    commands: [],
    readAuthFile: () => (existsSync(host.authFile) ? JSON.parse(readFileSync(host.authFile, 'utf8')) : {}),
    writeAuthFile: (content) => writeFileSync(host.authFile, JSON.stringify(content)),
    dispose: () => {
      setHostChannel(null);
      forgetAuthStore();
      forgetAssetCacheState();
      rmSync(root, { recursive: true, force: true });
    },
  };

  const inAppData = (args: Args) => {
    if (args.baseDir !== 'AppData') throw new Error('expected baseDir AppData');
    const path = String(args.path);
    if (path.split('/').includes('..')) throw new Error('cannot traverse directory');
    return join(appData, path);
  };

  const store = (args: Args) => {
    const s = stores.get(Number(args.rid));
    if (!s) throw new Error(`unknown store resource id ${String(args.rid)}`);
    return s;
  };

  const answer = (cmd: string, args: Args): unknown => {
    switch (cmd) {
      case 'combine_config_path':
        return join(configDir, String(args.config_name));
      case 'plugin:path|resolve_directory':
        if (args.directory !== 'AppData') throw new Error('unexpected directory');
        return appData;
      case 'plugin:store|load': {
        const path = String(args.path);
        const data = existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : {};
        const rid = nextRid++;
        stores.set(rid, { path, data });
        return rid;
      }
      case 'plugin:store|get':
        return store(args).data[String(args.key)] ?? null;
      case 'plugin:store|set':
        if (!('value' in args)) throw new Error("missing argument 'value'");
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
        return Object.keys(store(args).data);
      case 'plugin:store|save': {
        const s = store(args);
        writeFileSync(s.path, JSON.stringify(s.data, null, 2));
        return null;
      }
      case 'plugin:fs|exists':
        return existsSync(inAppData(args));
      case 'plugin:fs|mkdir':
        mkdirSync(inAppData(args), { recursive: args.recursive === true });
        return null;
      case 'plugin:fs|write_file': {
        const path = inAppData(args);
        if (!existsSync(dirname(path))) throw new Error(`failed to write ${path}: No such file or directory`);
        const options = (args.options ?? {}) as Args;
        const data = options.encoding === 'base64' ? Buffer.from(String(args.data), 'base64') : Buffer.from(args.data as number[]);
        if (options.append === true) appendFileSync(path, data);
        else writeFileSync(path, data);
        return null;
      }
      case 'plugin:fs|rename': {
        const from = inAppData({ path: args.oldPath, baseDir: (args.options as Args | undefined)?.oldPathBaseDir });
        const to = inAppData({ path: args.newPath, baseDir: (args.options as Args | undefined)?.newPathBaseDir });
        renameSync(from, to);
        return null;
      }
      case 'plugin:fs|remove': {
        const path = inAppData(args);
        if (!existsSync(path)) throw new Error(`failed to remove ${path}: No such file or directory`);
        rmSync(path, { recursive: args.recursive === true });
        return null;
      }
      case 'plugin:credentials|get':
      case 'plugin:credentials|set':
      case 'plugin:credentials|delete': {
        if (host.credentialsDown) throw new Error('no Secret Service on the session bus');
        const account = String(args.account);
        if (cmd.endsWith('get')) return host.secrets.get(account) ?? null;
        if (cmd.endsWith('set')) host.secrets.set(account, String(args.secret));
        else host.secrets.delete(account);
        return null;
      }
      default:
        throw new Error(`unknown command ${cmd}`);
    }
  };

  setHostChannel({
    key: 'test-key',
    post: async (message) => {
      host.sent.push(message);
      const request = JSON.parse(message) as { cmd: string; args: Args };
      host.commands.push(request.cmd);
      try {
        return JSON.stringify({ ok: answer(request.cmd, request.args) ?? null });
      } catch (error) {
        return JSON.stringify({ err: (error as Error).message });
      }
    },
    register: () => 1,
    unregister: () => undefined,
  });
  return host;
}

// The files below a folder of the application data folder, dot files included.
export function filesIn(host: FakeHost, folder: string): string[] {
  const path = join(host.appData, folder);
  return existsSync(path) ? readdirSync(path).sort() : [];
}
