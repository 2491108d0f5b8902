// The client update flow as the Settings tab's update row sees it: the page-wide update store, so a
// running update shows after the tab is left and mounted again, and a click during one starts nothing.
import { useSyncExternalStore } from 'react';
import {
  isUpdateRunning,
  updateButtonText,
  updateProgressPercent,
  updateStatusText,
  type Translate,
  type UpdateState,
} from './update/updateFlow';
import { getUpdateState, startClientUpdate, subscribeUpdateState } from './update/updateStore';
import { hostUpdater, type UpdaterService } from './update/updaterService';

export type { UpdateState };

export interface UpdateRowModel {
  state: UpdateState;
  statusText: string;
  /** The download's whole percent while its total is known, else null. */
  percent: number | null;
  buttonText: string;
  onClick: () => void;
  disabled: boolean;
}

export function useUpdateModel(t: Translate, updater: UpdaterService = hostUpdater): UpdateRowModel {
  const state = useSyncExternalStore(subscribeUpdateState, getUpdateState);
  return {
    state,
    statusText: updateStatusText(t, state),
    percent: updateProgressPercent(state),
    buttonText: updateButtonText(t, state),
    onClick: () => void startClientUpdate(updater),
    disabled: isUpdateRunning(state),
  };
}
