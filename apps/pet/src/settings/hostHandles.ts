// What a page looks up once and keeps: the path of each configuration file and the id of its store.
import { invoke } from '../bridge/ipc';

// The configuration folder does not move while a page lives: one look-up per file name.
const configPaths = new Map<string, Promise<string>>();
export function configPath(configName: string): Promise<string> {
  let path = configPaths.get(configName);
  if (!path) {
    path = invoke<string>('combine_config_path', { config_name: configName });
    configPaths.set(configName, path);
    path.catch(() => configPaths.delete(configName));
  }
  return path;
}

// The host keeps one store per file for both windows; its id stays valid for the page's life.
const storeIds = new Map<string, number>();
export async function settingsStore(path: string): Promise<number> {
  const known = storeIds.get(path);
  if (known !== undefined) return known;
  const rid = await invoke<number>('plugin:store|load', { path, autoSave: false });
  storeIds.set(path, rid);
  return rid;
}

// A test's new host has new folders.
export function forgetSettingsHandles(): void {
  configPaths.clear();
  storeIds.clear();
}
