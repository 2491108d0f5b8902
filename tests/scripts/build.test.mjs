// scripts/build in a clone that was moved or copied after it was built: CMake's cache there names the old folder,
// which CMake refuses, so the script configures the build folder again. The clone is a throw-away copy of the
// scripts with a one-line CMake project that writes down the folder it was configured in.
import { describe, it, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = fileURLToPath(new URL('../../', import.meta.url));
const PROJECT = `cmake_minimum_required(VERSION 3.20)
project(moved NONE)
file(WRITE \${CMAKE_BINARY_DIR}/configured-in.txt \${CMAKE_SOURCE_DIR})
`;

function clone(parent) {
  const root = join(parent, 'clone');
  cpSync(join(repo, 'scripts'), join(root, 'scripts'), { recursive: true });
  writeFileSync(join(root, 'CMakeLists.txt'), PROJECT);
  mkdirSync(join(root, 'devservice/.state/update'), { recursive: true });
  writeFileSync(join(root, 'devservice/.state/update/minisign.pub'), 'untrusted comment: test key\nRWQ=\n');
  return root;
}

const build = (root) => new Promise((resolve) => execFile(join(root, 'scripts/build'), ['dev'],
  { env: { ...process.env, CRITTERPAL_DEPS_READY: '1' }, timeout: 120000 },
  (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr })));
const configuredIn = (root) => readFileSync(join(root, 'build/dev/configured-in.txt'), 'utf8');

describe('scripts/build in a moved or copied clone', () => {
  const parent = mkdtempSync(join(tmpdir(), 'critterpal-build-'));
  after(() => rmSync(parent, { recursive: true, force: true }));

  it('configures again where the cache names another folder, and only there', async () => {
    const first = clone(parent);
    assert.equal((await build(first)).code, 0);
    assert.equal(configuredIn(first), first);
    const again = await build(first);
    assert.equal(again.code, 0, again.stderr);
    assert.doesNotMatch(again.stdout, /configuring it again/);

    const moved = join(parent, 'moved');
    renameSync(first, moved);
    const copied = join(parent, 'copied');
    cpSync(moved, copied, { recursive: true });
    for (const root of [moved, copied]) {
      const result = await build(root);
      assert.equal(result.code, 0, `${root}: ${result.stderr}`);
      assert.match(result.stdout, /was made in another place: configuring it again/);
      assert.equal(configuredIn(root), root);
      assert.doesNotMatch((await build(root)).stdout, /configuring it again/, 'once only');
    }
  });
});
