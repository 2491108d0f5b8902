// Releases for the updater: the manifest, the package and its minisign signature made with the set-up key.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, createPublicKey, randomBytes, verify } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { startDevService } from '../launch.mjs';
import { updateKeyPaths } from '../release.mjs';

let svc;
before(async () => { svc = await startDevService({ port: 0 }); });
after(async () => { await svc?.stop(); });

// Reads the key file and the signature file as the program does, and checks both signatures.
function checkMinisign(bytes, signatureBase64) {
  const [, keyLine] = readFileSync(updateKeyPaths(svc.paths).publicKey, 'utf8').trim().split('\n');
  const key = Buffer.from(keyLine, 'base64');
  const publicKey = createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: key.subarray(10).toString('base64url') }, format: 'jwk' });
  const [, sigLine, trusted, globalLine] = Buffer.from(signatureBase64, 'base64').toString().trim().split('\n');
  const sig = Buffer.from(sigLine, 'base64');
  assert.equal(sig.subarray(2, 10).toString('hex'), key.subarray(2, 10).toString('hex'), 'key id');
  const algorithm = sig.subarray(0, 2).toString();
  const message = algorithm === 'ED' ? createHash('blake2b512').update(bytes).digest() : bytes;
  const comment = trusted.slice('trusted comment: '.length);
  return verify(null, message, publicKey, sig.subarray(10))
    && verify(null, Buffer.concat([sig.subarray(10), Buffer.from(comment)]), publicKey, Buffer.from(globalLine, 'base64'));
}

// The signed trusted comment of a signature file.
const trustedCommentOf = (signatureBase64) => Buffer.from(signatureBase64, 'base64').toString().split('\n')[2]
  .slice('trusted comment: '.length);

test('with no release the manifest names no newer version and no package', async () => {
  await svc.dev.withdrawRelease();
  const manifest = (await svc.request('GET', '/desktop/critterpal/latest.json')).json();
  assert.equal(manifest.version, '0.0.0');
  assert.deepEqual(manifest.platforms, {});
});

test('a published release is served with its size and a signature that verifies for each algorithm', async () => {
  const bytes = randomBytes(200000);
  for (const algorithm of ['ED', 'Ed']) {
    await svc.dev.publishRelease('0.3.10', bytes, { algorithm });
    const manifest = (await svc.request('GET', '/desktop/critterpal/latest.json')).json();
    assert.equal(manifest.version, '0.3.10');
    const entry = manifest.platforms['linux-x86_64'];
    assert.equal(entry.size, bytes.length);
    const served = await svc.request('GET', new URL(entry.url).pathname);
    assert.equal(served.status, 200);
    assert.ok(served.bytes.equals(bytes));
    assert.equal(checkMinisign(bytes, entry.signature), true, algorithm);
    assert.match(trustedCommentOf(entry.signature), /^timestamp:\d+\tfile:critterpal\tversion:0\.3\.10$/);
  }
  await svc.dev.publishRelease('0.3.12', bytes, { signedVersion: '0.3.9' });
  const older = (await svc.request('GET', '/desktop/critterpal/latest.json')).json();
  assert.equal(older.version, '0.3.12');
  const { signature } = older.platforms['linux-x86_64'];
  assert.equal(checkMinisign(bytes, signature), true);
  assert.match(trustedCommentOf(signature), /\tversion:0\.3\.9$/);
  await svc.dev.publishRelease('0.3.11', bytes, { badSignature: 1 });
  const bad = (await svc.request('GET', '/desktop/critterpal/latest.json')).json().platforms['linux-x86_64'];
  assert.equal(checkMinisign(bytes, bad.signature), false);
  assert.equal((await svc.request('GET', '/updates/packages/critterpal-0.3.10')).status, 404);
});

test('the secret half of the key is private to its owner', async () => {
  const { statSync } = await import('node:fs');
  assert.equal(statSync(updateKeyPaths(svc.paths).secretKey).mode & 0o077, 0);
});
