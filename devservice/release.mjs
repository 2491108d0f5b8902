// Releases for the program's updater: a minisign-format test key made at set-up, and packages signed with it.
// The key never leaves devservice/.state; development and test builds are given its public half.
import { createHash, createPrivateKey, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const PLATFORM = 'linux-x86_64';

export function updateKeyPaths(paths) {
  const dir = join(paths.state, 'update');
  return { dir, publicKey: join(dir, 'minisign.pub'), secretKey: join(dir, 'secret-key.json') };
}

const keyIdHex = (id) => Buffer.from(id).reverse().toString('hex').toUpperCase();

// Made once, like the certificate: builds that trust it must keep matching it.
export function makeUpdateKey(paths, log = console.log) {
  const files = updateKeyPaths(paths);
  if (existsSync(files.publicKey) && existsSync(files.secretKey)) {
    log(`update key: present at ${files.publicKey}`);
    return false;
  }
  mkdirSync(files.dir, { recursive: true, mode: 0o700 });
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const keyId = randomBytes(8);
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const line = Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64');
  const secret = { keyId: keyId.toString('hex'), privateKey: privateKey.export({ format: 'pem', type: 'pkcs8' }) };
  writeFileSync(`${files.secretKey}.partial`, JSON.stringify(secret), { mode: 0o600 });
  chmodSync(`${files.secretKey}.partial`, 0o600);
  renameSync(`${files.secretKey}.partial`, files.secretKey);
  writeFileSync(files.publicKey, `untrusted comment: minisign public key ${keyIdHex(keyId)}\n${line}\n`);
  log(`update key: made ${files.publicKey}`);
  return true;
}

export function loadUpdateKey(paths) {
  const files = updateKeyPaths(paths);
  if (!existsSync(files.secretKey)) return null;
  const secret = JSON.parse(readFileSync(files.secretKey, 'utf8'));
  return {
    keyId: Buffer.from(secret.keyId, 'hex'),
    privateKey: createPrivateKey(secret.privateKey),
    publicKeyText: readFileSync(files.publicKey, 'utf8'),
  };
}

// The base64 of a minisign signature file over `bytes`: pre-hashed ("ED", BLAKE2b-512) or plain ("Ed"). The
// signed trusted comment names the release's `version`, so the package cannot be offered as another release.
export function minisignSignature(bytes, key, { algorithm = 'ED', version, trustedComment } = {}) {
  if (trustedComment === undefined && !version) throw new Error('a release signature names its version');
  const comment = trustedComment ?? `timestamp:${Math.floor(Date.now() / 1000)}\tfile:critterpal\tversion:${version}`;
  const message = algorithm === 'Ed' ? bytes : createHash('blake2b512').update(bytes).digest();
  const signature = sign(null, message, key.privateKey);
  const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), key.privateKey);
  const line = Buffer.concat([Buffer.from(algorithm), key.keyId, signature]).toString('base64');
  const file = `untrusted comment: signature from the development service\n${line}\ntrusted comment: ${comment}\n${global.toString('base64')}\n`;
  return Buffer.from(file).toString('base64');
}
