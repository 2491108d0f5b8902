// Forwards the page's uncaught errors and rejected promises to the host, dropping quick repeats.
import { invoke } from '../bridge/ipc';

export const ERROR_REPORT_DEDUP_MS = 8000;
export const ERROR_REPORT_MAX_CHARS = 2000;

type Send = (cmd: 'report_frontend_error', args: { message: string; source: string | null }) => Promise<unknown>;

export interface ErrorReporter {
  reportFrontendError(message: unknown, source: string): void;
  uninstall(): void;
}

const nonEmpty = (value: unknown): boolean => value !== undefined && value !== null && value !== '';

// A value that refuses conversion (a null-prototype object) still gets a text, so the listener never throws.
function textOf(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

function errorMessage(event: ErrorEvent): unknown {
  const error = event.error as { stack?: unknown } | null | undefined;
  if (error && nonEmpty(error.stack)) return error.stack;
  if (nonEmpty(event.message)) return event.message;
  return event.message !== undefined && event.message !== null ? textOf(event.message) : textOf(event);
}

function rejectionMessage(event: PromiseRejectionEvent): unknown {
  const reason = event.reason as { stack?: unknown; message?: unknown } | null | undefined;
  if (reason !== null && reason !== undefined) {
    if (nonEmpty(reason.stack)) return reason.stack;
    if (nonEmpty(reason.message)) return reason.message;
  }
  return textOf(reason);
}

// Installs the two window listeners; call once per page, before the root renders.
export function installErrorReporting(
  win: Window = window,
  send: Send = invoke,
  now: () => number = () => Date.now(),
): ErrorReporter {
  let lastSentMessage: unknown = '';
  let lastSentAt = 0;

  const reportFrontendError = (message: unknown, source: string): void => {
    try {
      const at = now();
      if (message === lastSentMessage && at - lastSentAt < ERROR_REPORT_DEDUP_MS) return;
      lastSentMessage = message;
      lastSentAt = at;
      const text = textOf(message).slice(0, ERROR_REPORT_MAX_CHARS);
      void send('report_frontend_error', { message: text, source }).catch(() => undefined);
    } catch {
      // Reporting must never raise an error of its own.
    }
  };

  const onError = (event: ErrorEvent): void => {
    const line = event.lineno ? String(event.lineno) : '';
    reportFrontendError(errorMessage(event), `${win.location.pathname} ${event.filename ?? ''}:${line}`);
  };
  // A page on its way out (a reload while its chunks still load) rejects its pending imports: not a fault.
  let unloading = false;
  const onUnload = (): void => {
    unloading = true;
  };
  const onShow = (event: PageTransitionEvent): void => {
    if (event.persisted) unloading = false;
  };
  const onRejection = (event: PromiseRejectionEvent): void => {
    if (unloading) return;
    reportFrontendError(rejectionMessage(event), `${win.location.pathname} unhandledrejection`);
  };

  win.addEventListener('error', onError);
  win.addEventListener('unhandledrejection', onRejection);
  win.addEventListener('beforeunload', onUnload);
  win.addEventListener('pagehide', onUnload);
  win.addEventListener('pageshow', onShow);
  return {
    reportFrontendError,
    uninstall: () => {
      win.removeEventListener('error', onError);
      win.removeEventListener('unhandledrejection', onRejection);
      win.removeEventListener('beforeunload', onUnload);
      win.removeEventListener('pagehide', onUnload);
      win.removeEventListener('pageshow', onShow);
    },
  };
}
