// The program answers the host contract table as the pages' stand-in host does, and serves every command of the table.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, webdriver, makeFolders } from './harness.mjs';
import { runContract } from '../contract/run-contract.mjs';

const repo = join(import.meta.dirname, '..', '..');
const table = JSON.parse(readFileSync(join(repo, 'tests/contract/host-plugins.json'), 'utf8'));
const commands = JSON.parse(readFileSync(join(repo, 'configuration/commands.json'), 'utf8'));

// Program commands that change the session are exercised by their own tests; here each is only looked up.
const LEAVES_SESSION = new Set(['quit_app', 'restart_app', 'reopen_main_window', 'open_settings_window', 'open_url', 'open_folder']);

describe('the host contract', () => {
  let display;
  let driver;

  before(async () => {
    display = await startDisplay({ width: 800, height: 600 });
    driver = await webdriver({ display, folders: makeFolders() });
    await driver.navigate('critterpal://localhost/');
  });
  after(async () => {
    await driver?.stop();
    await display?.stop();
  });

  it('answers every step as the stand-in host does', async () => {
    assert.deepEqual(await runContract(table, (cmd, args) => driver.callHost(cmd, args)), []);
  });

  it('serves every command of the table', async () => {
    const missing = [];
    for (const { name, args } of commands.app) {
      // A wrong argument proves the command is there without running it.
      const keys = Object.keys(args);
      if (keys.length === 0 && LEAVES_SESSION.has(name)) continue;
      const reply = await driver.callHost(name, keys.length ? { [keys[0]]: { wrong: true } } : {});
      if (typeof reply.err === 'string' && /not found/.test(reply.err)) missing.push(`${name}: ${reply.err}`);
    }
    for (const { name } of commands.plugins) {
      const reply = await driver.callHost(name, { label: 'no-such-window', rid: 987654 });
      if (typeof reply.err === 'string' && /not found|not allowed/.test(reply.err) && !/window not found/.test(reply.err))
        missing.push(`${name}: ${reply.err}`);
    }
    assert.deepEqual(missing, []);
  });
});
