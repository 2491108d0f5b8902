// companion.json through the host's store plugin; the host replaces the file atomically on save, and sets a
// file it cannot load aside (companion.json.bad-<ms>) so that a fresh record can be saved.

import { hostCall } from '../../../engine/hostCall';
import { loadKeyValueStore, type KeyValueStore } from '../../../engine/hostStore';
import {
  COMPANION_FILE,
  COMPANION_KEY,
  createCompanionStore,
  type CompanionRecord,
  type CompanionStorage,
  type CompanionStore,
  type StoredRead,
} from './bondRecord';

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

async function openStore(): Promise<KeyValueStore> {
  const path = await hostCall<string>('combine_config_path', { config_name: COMPANION_FILE });
  return loadKeyValueStore(path, {}, { autoSave: false });
}

export function hostCompanionStorage(): CompanionStorage {
  // One opening per page; a failed one is tried again by the next caller.
  let opening: Promise<KeyValueStore> | null = null;
  const store = () => {
    opening ??= openStore().catch((error: unknown) => {
      opening = null;
      throw error;
    });
    return opening;
  };
  return {
    async read(): Promise<StoredRead> {
      try {
        return { kind: 'value', value: await (await store()).get(COMPANION_KEY) };
      } catch (error) {
        return { kind: 'unreadable', error: messageOf(error) };
      }
    },
    async write(record: CompanionRecord): Promise<void> {
      const s = await store();
      await s.set(COMPANION_KEY, record);
      await s.save();
    },
  };
}

let pageStore: CompanionStore | null = null;

// The page's one bond record store (the overlay writes it, the settings window reads it).
export function companionStore(): CompanionStore {
  pageStore ??= createCompanionStore(hostCompanionStorage());
  return pageStore;
}

// Tests start each case with a fresh page.
export function forgetCompanionStore(): void {
  pageStore = null;
}

export const loadCompanion = () => companionStore().loadCompanion();
export const saveCompanion = (record: CompanionRecord) => companionStore().saveCompanion(record);
export const recordDailyOpen = () => companionStore().recordDailyOpen();
export const recordInteraction = (kind: Parameters<CompanionStore['recordInteraction']>[0]) =>
  companionStore().recordInteraction(kind);
