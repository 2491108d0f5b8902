// The development service keeps its account and the tokens it issued in its state folder from one run to the next.
import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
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
const withTimeout = (promise, ms, what) => Promise.race([promise,
  new Promise((_, reject) => setTimeout(() => reject(new Error(`${what}: the start neither ended nor failed in ${ms} ms`)), ms).unref())]);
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

test('an account record that is no regular file of a record\'s size stops the start, names the file and is kept', async () => {
  const record = async () => {
    const dir = newRunDir();
    const svc = await start(dir);
    await svc.stop();
    return readFileSync(join(dir, 'account.json'), 'utf8');
  };
  const valid = await record();
  const cases = [
    { name: 'a pipe', make: (file) => execFileSync('mkfifo', [file]), says: /it is a pipe, not a regular file/ },
    { name: 'a link to an endless device', make: (file) => symlinkSync('/dev/zero', file), says: /it is a link, not a regular file/ },
    { name: 'an 8 GB sparse file', make: (file) => { writeFileSync(file, '{'); truncateSync(file, 8 * 2 ** 30); },
      says: /it is 8589934592 bytes, more than the \d+ of a record/ },
    { name: 'a dangling link', make: (file, dir) => symlinkSync(join(dir, 'gone.json'), file), says: /it is a link, not a regular file/ },
    { name: 'a link to a valid record', make: (file, dir) => { writeFileSync(join(dir, 'elsewhere.json'), valid); symlinkSync(join(dir, 'elsewhere.json'), file); },
      says: /it is a link, not a regular file/ },
    { name: 'a folder', make: (file) => mkdirSync(file), says: /it is a folder, not a regular file/ },
    // Within the size bound: the depth is what refuses it.
    { name: 'a field nested 400 000 deep', make: (file) => writeFileSync(file, valid.replace('"version": 1,', `"version": 1, "deep": ${'['.repeat(4e5)}${']'.repeat(4e5)},`)),
      says: /nested deeper than \d+ levels/ },
  ];
  for (const c of cases) {
    const runDir = newRunDir();
    const file = join(runDir, 'account.json');
    c.make(file, runDir);
    const before = lstatSync(file);
    const beforeTarget = before.isSymbolicLink() ? readlinkSync(file) : null;
    const beforeText = before.isFile() && before.size < 1e8 ? readFileSync(file, 'utf8') : null;
    await assert.rejects(withTimeout(start(runDir), 30000, c.name), (error) => {
      assert.match(error.message, new RegExp(`${file.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} cannot be read`), c.name);
      assert.match(error.message, c.says, c.name);
      assert.match(error.message, /move it away to start with a new account/, c.name);
      return true;
    });
    const after = lstatSync(file);
    assert.equal(after.mode, before.mode, `${c.name}: the record's kind or mode changed`);
    if (beforeTarget !== null) assert.equal(readlinkSync(file), beforeTarget, `${c.name}: the link was replaced`);
    if (beforeText !== null) assert.equal(readFileSync(file, 'utf8'), beforeText, `${c.name}: the record was rewritten`);
    if (c.name === 'a link to a valid record') assert.equal(readFileSync(join(runDir, 'elsewhere.json'), 'utf8'), valid);
    assert.deepEqual(readdirSync(runDir).filter((n) => n.startsWith('credentials') || n === 'service.lock'), [],
      `${c.name}: a failed start left its lock or credentials`);
  }
});

test('a second service on the same state folder is refused and names the one that holds it', async () => {
  const runDir = newRunDir();
  const first = await start(runDir);
  const holder = Number(readFileSync(join(runDir, 'service.lock'), 'utf8'));
  await assert.rejects(start(runDir), (error) => {
    assert.match(error.message, new RegExp(`another development service \\(process ${holder}\\) uses ${runDir.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    return true;
  });
  // The first one's sign-ins are its own and last.
  const token = await signIn(first);
  await first.stop();
  assert.equal(existsSync(join(runDir, 'service.lock')), false, 'the lock goes with its service');
  const second = await start(runDir);
  assert.equal(await spriteListStatus(second, token), 200);
});

test('a lock left by a service that was killed is taken over', async () => {
  const runDir = newRunDir();
  const ended = spawnSync('true').pid;
  writeFileSync(join(runDir, 'service.lock'), `${ended}\n`);
  const svc = await start(runDir);
  const holder = Number(readFileSync(join(runDir, 'service.lock'), 'utf8'));
  assert.notEqual(holder, ended);
  assert.equal((await svc.dev.state()).tokens, 1, 'the service answers');
  process.kill(holder, 0);
});
