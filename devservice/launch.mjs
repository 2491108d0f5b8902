// Starts the development service as a child process for tests, and talks to it over HTTPS with its certificate.
//   const svc = await startDevService({ runDir });   // free port; svc.apiBase, svc.credentials, svc.request(...)
//   await svc.dev.fault({ mode: '5xx', paths: ['/api/sprite'] }); ... await svc.stop();
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { join } from 'node:path';
import { allMediaFiles } from './catalog.mjs';
import { serviceDir, statePaths } from './paths.mjs';
import { updateKeyPaths } from './release.mjs';

// Runs the one-time set-up when the certificate or any sample file is missing (about a minute the first time).
export function ensureSetup(env = process.env) {
  const paths = statePaths(env);
  const complete = [paths.cert, paths.samplesStamp, updateKeyPaths(paths).secretKey, ...allMediaFiles().map((f) => join(paths.media, f))];
  if (complete.every((file) => existsSync(file))) return paths;
  const result = spawnSync(process.execPath, [join(serviceDir, 'setup.mjs')], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  if (result.status !== 0) throw new Error(`development service set-up failed: ${result.stderr}`);
  return paths;
}

// One HTTPS request; resolves with what arrived, also when the server cut the body short (aborted: true).
export function httpsCall(origin, ca, method, path, { body, headers = {}, token, timeoutMs = 30000 } = {}) {
  return new Promise((resolve, reject) => {
    const url = new URL(origin);
    const data = body === undefined ? null : Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
    const req = httpsRequest({
      host: url.hostname, port: url.port, method, path, ca, agent: false,
      headers: {
        ...(data ? { 'Content-Type': 'application/json', 'Content-Length': data.length } : {}),
        ...(token ? { Authorization: `Bearer ${token}` } : {}),
        ...headers,
      },
    }, (res) => {
      const chunks = [];
      let settled = false;
      const finish = (aborted) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        const bytes = Buffer.concat(chunks);
        resolve({
          status: res.statusCode, headers: res.headers, bytes, text: bytes.toString('utf8'), aborted,
          json: () => JSON.parse(bytes.toString('utf8')),
        });
      };
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => finish(!res.complete));
      res.on('aborted', () => finish(true));
      res.on('error', () => finish(true));
      res.on('close', () => finish(!res.complete));
    });
    const timer = setTimeout(() => req.destroy(new Error(`no complete reply to ${method} ${path} within ${timeoutMs} ms`)), timeoutMs);
    req.on('error', (error) => { clearTimeout(timer); reject(error); });
    req.end(data ?? undefined);
  });
}

export async function startDevService({ port = 0, runDir, env = {}, readyTimeoutMs = 20000 } = {}) {
  const fullEnv = { ...process.env, ...env, DEVSERVICE_PORT: String(port), ...(runDir ? { DEVSERVICE_RUN_DIR: runDir } : {}) };
  const paths = ensureSetup(fullEnv);
  const child = spawn(process.execPath, [join(serviceDir, 'server.mjs')], { env: fullEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '', stderr = '';
  child.stdout.on('data', (d) => { stdout += d; });
  child.stderr.on('data', (d) => { stderr += d; });
  let origin, ca, credentials;
  try {
    origin = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`development service not ready: ${stderr}`)), readyTimeoutMs);
      const check = () => {
        const m = /^ready (https:\/\/\S+)$/m.exec(stdout);
        if (m) { clearTimeout(timer); resolve(m[1]); }
      };
      child.stdout.on('data', check);
      child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`development service exited (${code}): ${stderr}`)); });
    });
    ca = readFileSync(paths.cert);
    credentials = JSON.parse(readFileSync(statePaths(fullEnv).credentials, 'utf8'));
  } catch (error) {
    // Nobody gets a handle to stop a service that failed to start, so it is stopped here.
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    throw error;
  }
  const request = (method, path, options) => httpsCall(origin, ca, method, path, options);
  const devJson = async (method, path, body) => (await request(method, path, { body })).json();
  return {
    origin,
    apiBase: `${origin}/api`,
    signInSite: origin,
    certPath: paths.cert,
    ca,
    credentials,
    paths: statePaths(fullEnv),
    child,
    output: () => stdout,
    request,
    dev: {
      fault: (spec) => devJson('POST', '/__dev/faults', spec),
      clearFault: () => devJson('POST', '/__dev/faults', { mode: 'none' }),
      approve: (code) => devJson('POST', '/__dev/approve', { code }),
      setState: (values) => devJson('POST', '/__dev/state', values),
      state: () => devJson('GET', '/__dev/state'),
      reports: () => devJson('GET', '/__dev/reports'),
      clearReports: () => devJson('DELETE', '/__dev/reports'),
      requests: () => devJson('GET', '/__dev/requests'),
      clearRequests: () => devJson('DELETE', '/__dev/requests'),
      // The package's bytes under `version`; options as query fields (bytesPerSecond, algorithm, badSignature, ...).
      publishRelease: async (version, bytes, options = {}) => {
        const query = new URLSearchParams({ version, ...Object.fromEntries(Object.entries(options).map(([k, v]) => [k, String(v)])) });
        const reply = await request('POST', `/__dev/release?${query}`, { body: bytes, headers: { 'Content-Type': 'application/octet-stream' }, timeoutMs: 120000 });
        if (reply.status !== 200) throw new Error(`publishing ${version} failed: ${reply.status} ${reply.text}`);
        return reply.json();
      },
      release: () => devJson('GET', '/__dev/release'),
      withdrawRelease: () => devJson('DELETE', '/__dev/release'),
    },
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once('exit', () => resolve());
      child.kill('SIGTERM');
      setTimeout(() => child.kill('SIGKILL'), 5000).unref();
    }),
  };
}
