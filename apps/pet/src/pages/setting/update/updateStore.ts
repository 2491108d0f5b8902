// The update's state lives with the page, not the mounted tab: leaving the tab and coming back shows a
// running update, and a click then cannot start a second one.
import { isUpdateRunning, runClientUpdate, type UpdateState } from './updateFlow';
import { hostUpdater, type UpdaterService } from './updaterService';

let current: UpdateState = { status: 'idle' };
const watchers = new Set<() => void>();

function setUpdateState(next: UpdateState): void {
  current = next;
  for (const watcher of watchers) watcher();
}

export function getUpdateState(): UpdateState {
  return current;
}

export function subscribeUpdateState(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

// Starts the flow from "idle", "latest" or "error"; ignored while one runs. Resolves when it ends.
export function startClientUpdate(updater: UpdaterService = hostUpdater): Promise<void> {
  if (isUpdateRunning(current)) return Promise.resolve();
  return runClientUpdate(setUpdateState, updater);
}

// Tests start from a fresh page.
export function resetUpdateStore(): void {
  setUpdateState({ status: 'idle' });
}
