import { invoke, openChannel } from '../../../bridge/ipc';

// What the host's updater sends while it downloads and installs.
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface AvailableUpdate {
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
}

export interface UpdaterService {
  // null when there is no newer version.
  check(): Promise<AvailableUpdate | null>;
  restart(): Promise<void>;
}

interface CheckReply {
  rid: number;
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
}

// The shell's updater plugin and the program's restart_app.
export const hostUpdater: UpdaterService = {
  async check() {
    const found = await invoke<CheckReply | null>('plugin:updater|check');
    if (!found) return null;
    return {
      version: found.version,
      currentVersion: found.currentVersion,
      date: found.date,
      body: found.body,
      async downloadAndInstall(onEvent) {
        const progress = openChannel<DownloadEvent>(onEvent);
        try {
          await invoke('plugin:updater|download_and_install', { rid: found.rid, onEvent: progress.id });
        } finally {
          progress.close();
        }
      },
    };
  },
  async restart() {
    await invoke('restart_app');
  },
};
