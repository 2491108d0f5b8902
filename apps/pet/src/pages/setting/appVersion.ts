import { invoke } from '../../bridge/ipc';

// The program's version from the shell; empty when it cannot be had.
export async function readAppVersion(): Promise<string> {
  try {
    const version = await invoke<unknown>('plugin:app|version');
    return typeof version === 'string' ? version : '';
  } catch {
    return '';
  }
}
