// The Debian package made from the test build: its control data, its files, its desktop entry, and the
// program unpacked from it (into a throw-away folder, never installed) starting under Xvfb.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startDisplay, launchProgram, findWindow, tempRoot, paths } from './harness.mjs';

const buildDir = dirname(paths.binary);
const version = /^CMAKE_PROJECT_VERSION:STATIC=(.+)$/m.exec(readFileSync(join(buildDir, 'CMakeCache.txt'), 'utf8'))[1];

function packageFile() {
  const dir = join(buildDir, 'packages');
  const name = `critterpal_${version}_amd64.deb`;
  // Made afresh, so the package holds this build's program.
  execFileSync('cpack', ['-G', 'DEB'], { cwd: buildDir, stdio: 'ignore', timeout: 300000 });
  assert.ok(readdirSync(dir).includes(name), `${name} in ${dir}`);
  return join(dir, name);
}

describe('the Debian package', () => {
  let deb, unpacked, display;
  before(async () => {
    deb = packageFile();
    unpacked = tempRoot('critterpal-deb-');
    execFileSync('dpkg-deb', ['-x', deb, unpacked]);
    display = await startDisplay({});
  });
  after(async () => { await display?.stop(); });

  it('names the program, its version, the libraries it needs and what it recommends', () => {
    const field = (name) => execFileSync('dpkg-deb', ['-f', deb, name], { encoding: 'utf8' }).trim();
    assert.equal(field('Package'), 'critterpal');
    assert.equal(field('Version'), version);
    assert.equal(field('Architecture'), 'amd64');
    const depends = field('Depends');
    for (const lib of ['libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libsodium23', 'libcurl4', 'libsecret-1-0']) {
      assert.match(depends, new RegExp(`\\b${lib}\\b`), `depends on ${lib}`);
    }
    assert.deepEqual(field('Recommends').split(/,\s*/), ['xdg-utils', 'fonts-noto-cjk', 'gnome-keyring']);
    assert.match(execFileSync('dpkg-deb', ['-I', deb], { encoding: 'utf8' }), /Description: /);
  });

  it('holds the executable, its web process extension, a valid desktop entry and the hicolor icons', () => {
    const list = execFileSync('dpkg-deb', ['-c', deb], { encoding: 'utf8' });
    const files = list.split('\n').filter((l) => l.startsWith('-')).map((l) => l.split(/\s+/).pop());
    assert.deepEqual(files.sort(), [
      './usr/bin/critterpal',
      './usr/lib/critterpal/web-extension/libcritterpal-web-extension.so',
      './usr/share/applications/critterpal.desktop',
      './usr/share/doc/critterpal/changelog.gz',
      './usr/share/doc/critterpal/copyright',
      './usr/share/icons/hicolor/128x128/apps/critterpal.png',
      './usr/share/icons/hicolor/256x256/apps/critterpal.png',
      './usr/share/icons/hicolor/32x32/apps/critterpal.png',
      './usr/share/man/man1/critterpal.1.gz',
    ]);
    assert.match(list, /-rwxr-xr-x\s+root\/root\s+\d+\s+\S+\s+\S+\s+\.\/usr\/bin\/critterpal/);
    const entry = join(unpacked, 'usr/share/applications/critterpal.desktop');
    execFileSync('desktop-file-validate', [entry]);
    for (const side of [32, 128, 256]) {
      const png = join(unpacked, `usr/share/icons/hicolor/${side}x${side}/apps/critterpal.png`);
      const bytes = readFileSync(png);
      assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
      assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [side, side]);
    }
  });

  it('passes Debian\'s package checker without an error or a warning', () => {
    // lintian exits non-zero on an error; the tags it prints (errors "E:", warnings "W:") say which.
    const result = spawnSync('lintian', ['--tag-display-limit', '0', deb], { encoding: 'utf8', timeout: 300000 });
    assert.equal(result.error, undefined, `lintian did not run: ${result.error}`);
    const tags = result.stdout.split('\n').filter((line) => /^[EW]: /.test(line));
    assert.deepEqual(tags, [], result.stdout + result.stderr);
    assert.equal(result.status, 0, result.stdout + result.stderr);
  });

  it('has a synopsis and an extended description', () => {
    const description = execFileSync('dpkg-deb', ['-f', deb, 'Description'], { encoding: 'utf8' }).trimEnd().split('\n');
    assert.doesNotMatch(description[0], /^(a|an|the) /i, 'no article first');
    assert.ok(description.length > 1 && description.slice(1).every((line) => line.startsWith(' ')), description.join('\n'));
  });

  it('starts from the unpacked folder and shows its overlay', async () => {
    const app = launchProgram({ display, binary: join(unpacked, 'usr/bin/critterpal') });
    await findWindow({ display, pid: app.pid, role: 'main' });
    await app.stop();
  });
});
