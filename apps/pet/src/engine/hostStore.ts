import { hostCall } from './hostCall';

// One key-value store file held by the host's store plugin, addressed by its resource id.
export interface KeyValueStore {
  get<T = unknown>(key: string): Promise<T | null>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<boolean>;
  keys(): Promise<string[]>;
  save(): Promise<void>;
}

// Without automatic saving the file is written only by `save`.
export async function loadKeyValueStore(
  path: string,
  defaults: Record<string, unknown> = {},
  { autoSave = true }: { autoSave?: boolean } = {},
): Promise<KeyValueStore> {
  const rid = await hostCall<number>('plugin:store|load', { path, options: { autoSave, defaults } });
  return {
    get: async <T>(key: string) => (await hostCall<T | null>('plugin:store|get', { rid, key })) ?? null,
    // JSON has no undefined: a missing value is stored as null.
    set: async (key, value) => void (await hostCall('plugin:store|set', { rid, key, value: value ?? null })),
    delete: async (key) => Boolean(await hostCall<boolean>('plugin:store|delete', { rid, key })),
    keys: async () => (await hostCall<string[]>('plugin:store|keys', { rid })) ?? [],
    save: async () => void (await hostCall('plugin:store|save', { rid })),
  };
}
