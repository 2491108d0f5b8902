// Where the development service keeps its certificate, generated media and run-time records.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const serviceDir = dirname(fileURLToPath(import.meta.url));

// DEVSERVICE_STATE moves the whole state folder; DEVSERVICE_RUN_DIR moves only the account, credentials and reports.
export function statePaths(env = process.env) {
  const state = resolve(env.DEVSERVICE_STATE || join(serviceDir, '.state'));
  const run = resolve(env.DEVSERVICE_RUN_DIR || state);
  return {
    state,
    run,
    tls: join(state, 'tls'),
    cert: join(state, 'tls', 'cert.pem'),
    key: join(state, 'tls', 'key.pem'),
    media: join(state, 'media'),
    samplesStamp: join(state, 'media', 'samples.json'),
    account: join(run, 'account.json'),
    credentials: join(run, 'credentials.json'),
    reports: join(run, 'reports.jsonl'),
  };
}

export const HOST = '127.0.0.1';
export const DEFAULT_PORT = 3300;
export const PAGE_ORIGIN = 'critterpal://localhost';
