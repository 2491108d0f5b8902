// The development service's one account and the tokens it issued, kept in account.json beside credentials.json,
// so a user signed in on one run is still signed in on the next. Tokens are kept as SHA-256 digests only.
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, readFileSync, renameSync, writeFileSync } from 'node:fs';

const RECORD_VERSION = 1;

const newToken = () => randomBytes(24).toString('base64url');
const digest = (token) => createHash('sha256').update(token).digest('hex');

export function writeJsonFile(file, value, mode = 0o600) {
  const temp = `${file}.partial-${process.pid}`;
  writeFileSync(temp, `${JSON.stringify(value, null, 2)}\n`, { mode });
  renameSync(temp, file);
}

function freshRecord() {
  const startToken = newToken();
  return {
    version: RECORD_VERSION,
    id: 'dev-user-1',
    email: 'dev@critterpal.localhost',
    password: randomBytes(12).toString('base64url'),
    nickname: 'Dev',
    startToken,
    tokenDigests: [digest(startToken)],
  };
}

const isText = (v) => typeof v === 'string' && v.length > 0;

function readRecord(file) {
  let record;
  try {
    record = JSON.parse(readFileSync(file, 'utf8'));
  } catch (error) {
    throw new Error(`${file} cannot be read (${error.message}); move it away to start with a new account`);
  }
  const valid = record && record.version === RECORD_VERSION && ['id', 'email', 'password', 'nickname', 'startToken'].every((k) => isText(record[k]))
    && Array.isArray(record.tokenDigests) && record.tokenDigests.every(isText);
  if (!valid) throw new Error(`${file} is not an account record of this service; move it away to start with a new account`);
  return record;
}

// Loads the account from `file`, or makes and stores a new one (new password) when there is none yet.
export function openAccount(file) {
  const record = existsSync(file) ? readRecord(file) : freshRecord();
  const digests = new Set(record.tokenDigests);
  const save = () => writeJsonFile(file, { ...record, tokenDigests: [...digests] });
  save();
  return {
    id: record.id,
    email: record.email,
    password: record.password,
    nickname: record.nickname,
    startToken: record.startToken,
    user: () => ({ id: record.id, email: record.email, nickname: record.nickname }),
    accepts: (token) => digests.has(digest(token)),
    issue() {
      const token = newToken();
      digests.add(digest(token));
      save();
      return token;
    },
    revokeAll() {
      digests.clear();
      save();
    },
    tokenCount: () => digests.size,
  };
}
