// The client update flow of the Settings tab's update row: states, texts and the error mapping.
import { HostError, type HostErrorCode } from '../../../bridge/ipc';
import { hostUpdater, type UpdaterService } from './updaterService';
import { browserTimers, type Timers } from '../../../engine/scheduling';

export type UpdateState =
  | { status: 'idle' }
  | { status: 'checking' }
  | { status: 'latest' }
  | { status: 'available'; version: string }
  | { status: 'downloading'; downloaded: number; total: number | null }
  | { status: 'installing' }
  | { status: 'restarting' }
  | { status: 'error'; message: string };

export type UpdateErrorCode =
  | 'updateServiceUnavailable'
  | 'updateNetworkFailed'
  | 'updateNoPackage'
  | 'updateNotChecked'
  | 'updateInProgress'
  | 'updateInstalled'
  | 'updateCannotReplace'
  | 'updateSignatureRefused'
  | 'updateSignatureVersion'
  | 'updateTooLarge'
  | 'updateSizeMismatch'
  | 'updateTransferCut'
  | 'updateRedirectRefused'
  | 'updateInstallFailed'
  | 'updateCancelled';

export type Translate = (key: string, options?: Record<string, unknown>) => string;

const RUNNING: ReadonlyArray<UpdateState['status']> = ['checking', 'available', 'downloading', 'installing', 'restarting'];

export function isUpdateRunning(state: UpdateState): boolean {
  return RUNNING.includes(state.status);
}

// The host's codes for the failures the row names in the window's language.
const CODE_TEXTS: Record<HostErrorCode, UpdateErrorCode> = {
  update_service_unavailable: 'updateServiceUnavailable',
  update_network_failed: 'updateNetworkFailed',
  update_no_package: 'updateNoPackage',
  update_not_checked: 'updateNotChecked',
  update_in_progress: 'updateInProgress',
  update_installed: 'updateInstalled',
  update_cannot_replace: 'updateCannotReplace',
  update_signature_refused: 'updateSignatureRefused',
  update_signature_version: 'updateSignatureVersion',
  update_too_large: 'updateTooLarge',
  update_size_mismatch: 'updateSizeMismatch',
  update_transfer_cut: 'updateTransferCut',
  update_redirect_refused: 'updateRedirectRefused',
  update_install_failed: 'updateInstallFailed',
  update_cancelled: 'updateCancelled',
};

// A host code decides; a failure without one is told apart by its words. Matching is case-sensitive: "Fetch"
// stays a raw message.
export function mapUpdateError(error: unknown): string {
  if (error instanceof HostError && Object.hasOwn(CODE_TEXTS, error.code)) return CODE_TEXTS[error.code as HostErrorCode];
  const text = error instanceof Error ? error.message : String(error);
  if (text.includes('endpoint')) return 'updateServiceUnavailable';
  if (text.includes('fetch') || text.includes('network') || text.includes('dns')) return 'updateNetworkFailed';
  return text;
}

const megabytes = (bytes: number) => (bytes / 1048576).toFixed(1);

/** The whole percent of a download whose total is known, else null. */
export function updateProgressPercent(state: UpdateState): number | null {
  if (state.status !== 'downloading' || !state.total) return null;
  return Math.min(100, Math.max(0, Math.floor((state.downloaded / state.total) * 100)));
}

export function updateStatusText(t: Translate, state: UpdateState): string {
  switch (state.status) {
    case 'checking':
      return t('settings.updateCheckingDesc');
    case 'latest':
      return t('settings.updateLatest');
    case 'available':
      return t('settings.updateAvailable', { version: state.version });
    case 'downloading':
      return state.total
        ? t('settings.updateDownloadingWithTotal', { downloaded: megabytes(state.downloaded), total: megabytes(state.total) })
        : t('settings.updateDownloading', { downloaded: megabytes(state.downloaded) });
    case 'installing':
      // The host checks the signature of what it downloaded, then puts the new program in place.
      return t('settings.updateVerifying');
    case 'restarting':
      return t('settings.updateRestarting');
    case 'error':
      return t(`settings.${state.message}`, { defaultValue: state.message });
    case 'idle':
      return t('settings.updateDesc');
  }
}

export function updateButtonText(t: Translate, state: UpdateState): string {
  return t(state.status === 'checking' ? 'settings.updateChecking' : 'settings.updateCheck');
}

/** The download's running total is shown at most this often: the host reports every 50 ms, and each report drawn
 *  cost the settings page as much time as the report's interval on a busy machine. A report held back is shown
 *  when the interval has passed, so the row never stays behind a download that slowed down. */
export const PROGRESS_SHOW_MS = 250;

// Checks, downloads and installs in one go, then restarts the program; reports every state, never throws.
export async function runClientUpdate(
  setState: (state: UpdateState) => void,
  updater: UpdaterService = hostUpdater,
  now: () => number = () => performance.now(),
  timers: Timers = browserTimers,
): Promise<void> {
  let heldBack: number | null = null;
  const dropHeldBack = () => {
    if (heldBack !== null) timers.clearTimeout(heldBack);
    heldBack = null;
  };
  try {
    setState({ status: 'checking' });
    const update = await updater.check();
    if (!update) {
      setState({ status: 'latest' });
      return;
    }
    setState({ status: 'available', version: update.version });
    let downloaded = 0;
    let total: number | null = null;
    let shownAt = 0;
    const showDownload = (at: number) => {
      dropHeldBack();
      shownAt = at;
      setState({ status: 'downloading', downloaded, total });
    };
    try {
      await update.downloadAndInstall((event) => {
        if (event.event === 'Started') {
          total = event.data.contentLength ?? null;
          downloaded = 0;
          showDownload(now());
        } else if (event.event === 'Progress') {
          downloaded += event.data.chunkLength;
          const at = now();
          // The report that completes a known total is always shown: the bar reaches its end.
          if (at - shownAt >= PROGRESS_SHOW_MS || downloaded === total) showDownload(at);
          else heldBack ??= timers.setTimeout(() => showDownload(now()), PROGRESS_SHOW_MS - (at - shownAt));
        } else if (event.event === 'Finished') {
          dropHeldBack();
          setState({ status: 'installing' });
        }
      });
    } finally {
      dropHeldBack();
    }
    setState({ status: 'restarting' });
    await updater.restart();
  } catch (error) {
    setState({ status: 'error', message: mapUpdateError(error) });
  }
}
