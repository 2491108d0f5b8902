// The client update flow as the Settings tab's update row sees it. Until the updater is wired in, the row
// stays idle and a click does nothing.
export type UpdateState =
  | { state: 'idle' }
  | { state: 'checking' }
  | { state: 'latest' }
  | { state: 'available'; version: string }
  | { state: 'downloading'; downloaded: number; total: number | null }
  | { state: 'installing' }
  | { state: 'error'; message: string };

export interface UpdateRowModel {
  state: UpdateState;
  statusText: string;
  buttonText: string;
  onClick: () => void;
  disabled: boolean;
}

type Translate = (key: string, options?: Record<string, unknown>) => string;

const RUNNING = new Set<UpdateState['state']>(['checking', 'available', 'downloading', 'installing']);

export function useUpdateModel(t: Translate): UpdateRowModel {
  const state: UpdateState = { state: 'idle' };
  return {
    state,
    statusText: t('settings.updateDesc'),
    buttonText: t('settings.updateCheck'),
    onClick: () => undefined,
    disabled: RUNNING.has(state.state),
  };
}
