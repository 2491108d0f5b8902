// The development service's one account and the tokens it issued, kept in account.json beside credentials.json,
// so a user signed in on one run is still signed in on the next. Tokens are kept as SHA-256 digests only.
import { createHash, randomBytes } from 'node:crypto';
import { closeSync, constants, fstatSync, lstatSync, openSync, readFileSync, readSync, renameSync, unlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const RECORD_VERSION = 1;
// A record holds a few texts and a digest per issued token: far below this, so anything larger is no record.
export const ACCOUNT_MAX_BYTES = 1 << 20;
// The record's own nesting is two levels; a deeper one is no record (and would overflow the parser's stack).
const ACCOUNT_MAX_DEPTH = 16;
export const SERVICE_LOCK = 'service.lock';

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

const kindOf = (st) => (st.isSymbolicLink() ? 'a link' : st.isFIFO() ? 'a pipe' : st.isDirectory() ? 'a folder'
  : st.isCharacterDevice() || st.isBlockDevice() ? 'a device' : st.isSocket() ? 'a socket' : 'no regular file');

// Bracket depth outside strings, stopping as soon as it passes `limit`.
function nestingBeyond(text, limit) {
  let depth = 0, inString = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (inString) {
      if (c === '\\') i += 1;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === '[' || c === '{') { if (++depth > limit) return true; }
    else if (c === ']' || c === '}') depth -= 1;
  }
  return false;
}

// The record's text, read only from a regular file at the name (never through a link, never blocking on a pipe)
// of at most ACCOUNT_MAX_BYTES; nothing when there is no file.
function readRecordText(file) {
  const refuse = (why) => new Error(`${file} cannot be read (${why}); move it away to start with a new account`);
  let st;
  try {
    st = lstatSync(file);
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw refuse(error.message);
  }
  if (!st.isFile()) throw refuse(`it is ${kindOf(st)}, not a regular file`);
  let fd;
  try {
    fd = openSync(file, constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
  } catch (error) {
    throw refuse(error.message);
  }
  try {
    const opened = fstatSync(fd);
    if (!opened.isFile()) throw refuse(`it is ${kindOf(opened)}, not a regular file`);
    if (opened.size > ACCOUNT_MAX_BYTES) throw refuse(`it is ${opened.size} bytes, more than the ${ACCOUNT_MAX_BYTES} of a record`);
    const bytes = Buffer.alloc(ACCOUNT_MAX_BYTES + 1);
    let length = 0;
    for (let n; length < bytes.length && (n = readSync(fd, bytes, length, bytes.length - length, null)) > 0;) length += n;
    if (length > ACCOUNT_MAX_BYTES) throw refuse(`it grew past the ${ACCOUNT_MAX_BYTES} bytes of a record`);
    return bytes.subarray(0, length).toString('utf8');
  } finally {
    closeSync(fd);
  }
}

function readRecord(file) {
  const text = readRecordText(file);
  if (text === null) return null;
  if (nestingBeyond(text, ACCOUNT_MAX_DEPTH)) {
    throw new Error(`${file} cannot be read (nested deeper than ${ACCOUNT_MAX_DEPTH} levels); move it away to start with a new account`);
  }
  let record;
  try {
    record = JSON.parse(text);
  } catch (error) {
    throw new Error(`${file} cannot be read (${error.message}); move it away to start with a new account`);
  }
  const valid = record && record.version === RECORD_VERSION && ['id', 'email', 'password', 'nickname', 'startToken'].every((k) => isText(record[k]))
    && Array.isArray(record.tokenDigests) && record.tokenDigests.every(isText);
  if (!valid) throw new Error(`${file} is not an account record of this service; move it away to start with a new account`);
  return record;
}

const processAlive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
};

// One service per state folder: a second one would overwrite the first's sign-ins. The lock file names its holder's
// process; one left by a process that ended is taken over. Returns the release.
export function lockStateFolder(folder) {
  const file = join(folder, SERVICE_LOCK);
  for (let attempt = 0; attempt < 3; attempt += 1) {
    try {
      writeFileSync(file, `${process.pid}\n`, { flag: 'wx', mode: 0o600 });
      let released = false;
      const release = () => {
        if (released) return;
        released = true;
        try { if (readFileSync(file, 'utf8').trim() === String(process.pid)) unlinkSync(file); } catch { /* gone already */ }
      };
      process.once('exit', release);
      return release;
    } catch (error) {
      if (error.code !== 'EEXIST') throw new Error(`cannot lock ${folder} (${file}: ${error.message})`);
    }
    let holder = NaN;
    try {
      const st = lstatSync(file);
      if (st.isFile() && st.size < 64) holder = Number(readFileSync(file, 'utf8').trim());
    } catch { /* ended between the two looks */ }
    if (Number.isInteger(holder) && holder > 0 && holder !== process.pid && processAlive(holder)) {
      throw new Error(`another development service (process ${holder}) uses ${folder}; stop it first (its lock: ${file})`);
    }
    try { unlinkSync(file); } catch { /* another start took it over first */ }
  }
  throw new Error(`cannot lock ${folder}: ${file} keeps coming back`);
}

// Loads the account from `file`, or makes and stores a new one (new password) when there is none yet. A record that
// cannot be used stops the start with an error naming it; it is never replaced by a new account.
export function openAccount(file) {
  const record = readRecord(file) ?? freshRecord();
  const digests = new Set(record.tokenDigests);
  const { version, id, email, password, nickname, startToken } = record;
  const save = () => writeJsonFile(file, { version, id, email, password, nickname, startToken, tokenDigests: [...digests] });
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
