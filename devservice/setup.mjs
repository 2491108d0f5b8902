// One-time set-up of the development service: a self-signed certificate for 127.0.0.1, the update signing key
// (minisign format) and the sample media.
// Run: node devservice/setup.mjs [--force-samples]   (state folder: devservice/.state, or $DEVSERVICE_STATE)
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, renameSync, rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { statePaths } from './paths.mjs';
import { makeSamples } from './make-samples.mjs';
import { makeUpdateKey } from './release.mjs';

// Made once; kept afterwards, because the program's development builds trust exactly this certificate.
export function makeCertificate(paths = statePaths(), log = console.log) {
  if (existsSync(paths.cert) && existsSync(paths.key)) {
    log(`certificate: present at ${paths.cert}`);
    return false;
  }
  mkdirSync(paths.tls, { recursive: true, mode: 0o700 });
  const tempCert = `${paths.cert}.partial`, tempKey = `${paths.key}.partial`;
  try {
    execFileSync('openssl', [
      'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-sha256', '-days', '3650',
      '-keyout', tempKey, '-out', tempCert,
      '-subj', '/CN=CritterPal development service',
      '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost',
      '-addext', 'extendedKeyUsage=serverAuth',
      '-addext', 'keyUsage=critical,digitalSignature,keyEncipherment,keyCertSign',
    ], { stdio: ['ignore', 'ignore', 'pipe'] });
    chmodSync(tempKey, 0o600);
    renameSync(tempKey, paths.key);
    renameSync(tempCert, paths.cert);
  } catch (error) {
    throw new Error(error.code === 'ENOENT' ? 'openssl is missing: install it with "apt-get install openssl"'
      : `openssl failed: ${error.stderr?.toString().trim() ?? error.message}`);
  } finally {
    rmSync(tempCert, { force: true });
    rmSync(tempKey, { force: true });
  }
  log(`certificate: made ${paths.cert}`);
  return true;
}

export async function setup({ paths = statePaths(), forceSamples = false, log = console.log } = {}) {
  makeCertificate(paths, log);
  makeUpdateKey(paths, log);
  await makeSamples({ paths, force: forceSamples, log });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  setup({ forceSamples: process.argv.includes('--force-samples') }).catch((error) => {
    console.error(error.message);
    process.exit(1);
  });
}
