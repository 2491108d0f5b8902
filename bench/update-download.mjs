// Publishes a 64 MiB release on a development service of its own (a free port) and runs the updater
// benchmark against it. Usage: node bench/update-download.mjs <build folder>
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDevService } from '../devservice/launch.mjs';
import { updateKeyPaths } from '../devservice/release.mjs';

const build = process.argv[2];
const runDir = mkdtempSync(join(tmpdir(), 'critterpal-bench-update-'));
const svc = await startDevService({ port: 0, runDir });
try {
  await svc.dev.publishRelease('9.9.9', randomBytes(64 << 20));
  const pubkey = readFileSync(updateKeyPaths(svc.paths).publicKey).toString('base64');
  const out = execFileSync(join(build, 'bench', 'bench_update_download'),
    [`${svc.origin}/desktop/critterpal/latest.json`, svc.certPath, pubkey, runDir, '5'], { encoding: 'utf8' });
  process.stdout.write(out);
} finally {
  await svc.stop();
  rmSync(runDir, { recursive: true, force: true });
}
