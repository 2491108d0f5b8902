// The development service keeps its account and the tokens it issued in its state folder from one run to the next.
import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDevService } from '../launch.mjs';

const folders = [];
const running = [];
const newRunDir = () => {
  const dir = mkdtempSync(join(tmpdir(), 'devservice-account-'));
  folders.push(dir);
  return dir;
};
const start = async (runDir) => {
  const svc = await startDevService({ port: 0, runDir });
  running.push(svc);
  return svc;
};

afterEach(async () => {
  await Promise.all(running.splice(0).map((svc) => svc.stop()));
  for (const dir of folders.splice(0)) rmSync(dir, { recursive: true, force: true });
});

const signIn = async (svc) => {
  const { email, password } = svc.credentials;
  const reply = await svc.request('POST', '/api/auth/login', { body: { email, password } });
  assert.equal(reply.status, 200, reply.text);
  return reply.json().accessToken;
};

const browserSignIn = async (svc) => {
  const code = `code-${Date.now()}`;
  assert.equal((await svc.dev.approve(code)).ok, true);
  const reply = (await svc.request('GET', `/api/auth/desktop/poll?code=${code}`)).json();
  assert.equal(reply.status, 'ok');
  return reply.accessToken;
};

const spriteListStatus = async (svc, token) => (await svc.request('GET', '/api/sprite', { token })).status;

test('a second run keeps the password and accepts every token the first run issued', async () => {
  const runDir = newRunDir();
  const first = await start(runDir);
  const issued = [first.credentials.accessToken, await signIn(first), await browserSignIn(first)];
  await first.stop();

  const second = await start(runDir);
  assert.equal(second.credentials.password, first.credentials.password);
  assert.equal(second.credentials.accessToken, first.credentials.accessToken);
  for (const token of issued) assert.equal(await spriteListStatus(second, token), 200, `token ${issued.indexOf(token)} refused`);
  assert.equal((await second.dev.state()).tokens, 3);
  assert.equal(await spriteListStatus(second, 'not-a-token'), 401);

  const stored = readFileSync(join(runDir, 'account.json'), 'utf8');
  assert.equal(statSync(join(runDir, 'account.json')).mode & 0o077, 0);
  for (const token of issued.slice(1)) assert.equal(stored.includes(token), false, 'a token is stored in clear');
});

test('a new state folder gets a new password, and revoked tokens stay revoked after a restart', async () => {
  const runDir = newRunDir();
  const first = await start(runDir);
  const other = await start(newRunDir());
  assert.notEqual(other.credentials.password, first.credentials.password);
  assert.equal(await spriteListStatus(first, other.credentials.accessToken), 401);

  const token = await signIn(first);
  await first.dev.setState({ revokeTokens: true });
  await first.stop();
  const second = await start(runDir);
  assert.equal(await spriteListStatus(second, token), 401);
  assert.equal(await spriteListStatus(second, await signIn(second)), 200);
});

test('a damaged account record stops the start with a clear error and is left as it was', async () => {
  const runDir = newRunDir();
  const file = join(runDir, 'account.json');
  for (const content of ['{"version": 1, "email": ', '{"version": 1, "email": "a@b"}', '[]']) {
    writeFileSync(file, content);
    await assert.rejects(start(runDir), (error) => {
      assert.match(error.message, /account\.json .*(cannot be read|is not an account record).*new account/);
      return true;
    });
    assert.equal(readFileSync(file, 'utf8'), content);
  }
});
