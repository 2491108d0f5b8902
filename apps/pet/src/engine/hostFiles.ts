import { base64ToBytes, bytesToBase64 } from './fileBytes';
import { hostCall } from './hostCall';

// File bytes cross the bridge as base64 text, in pieces that keep each request well under the host's
// 1 MiB request limit (3 bytes become 4 letters).
export const HOST_WRITE_PIECE_BYTES = 512 * 1024;

export interface HostFileOptions {
  baseDir?: string;
}

// Writes bytes to one file, replacing it (first piece) or adding to its end (append).
export async function writeFilePiece(path: string, bytes: Uint8Array, append: boolean, options: HostFileOptions = {}): Promise<void> {
  await hostCall('plugin:fs|write_file', {
    path,
    ...options,
    data: bytesToBase64(bytes),
    options: { encoding: 'base64', append },
  });
}

// A file written piece by piece under a working name and renamed over the target at the end: readers
// of `path` see the old file or the whole new one. A failed write removes the working file.
export class HostFileWriter {
  private readonly part: string;
  private started = false;
  private pending: Uint8Array[] = [];
  private pendingBytes = 0;

  constructor(private readonly path: string, private readonly options: HostFileOptions = {}) {
    this.part = `${path}.part`;
  }

  // Small chunks (a download's) are gathered into pieces of HOST_WRITE_PIECE_BYTES.
  async write(bytes: Uint8Array): Promise<void> {
    this.pending.push(bytes);
    this.pendingBytes += bytes.byteLength;
    if (this.pendingBytes >= HOST_WRITE_PIECE_BYTES) await this.flush();
  }

  private async flush(): Promise<void> {
    const whole = new Uint8Array(this.pendingBytes);
    let at = 0;
    for (const chunk of this.pending) {
      whole.set(chunk, at);
      at += chunk.byteLength;
    }
    this.pending = [];
    this.pendingBytes = 0;
    for (let from = 0; from < whole.length || !this.started; from += HOST_WRITE_PIECE_BYTES) {
      await writeFilePiece(this.part, whole.subarray(from, from + HOST_WRITE_PIECE_BYTES), this.started, this.options);
      this.started = true;
    }
  }

  async commit(): Promise<void> {
    if (this.pendingBytes > 0 || !this.started) await this.flush();
    const base = this.options.baseDir;
    await hostCall('plugin:fs|rename', {
      oldPath: this.part,
      newPath: this.path,
      options: base === undefined ? {} : { oldPathBaseDir: base, newPathBaseDir: base },
    });
  }

  async abandon(): Promise<void> {
    if (!this.started) return;
    await hostCall('plugin:fs|remove', { path: this.part, ...this.options }).catch(() => undefined);
  }
}

// One whole file of any size; the page's helpers (the share card's PNG) write through this.
export async function writeFileBytes(path: string, bytes: Uint8Array, options: HostFileOptions = {}): Promise<void> {
  const writer = new HostFileWriter(path, options);
  try {
    await writer.write(bytes);
    await writer.commit();
  } catch (error) {
    await writer.abandon();
    throw error;
  }
}

export async function readFileBytes(path: string, options: HostFileOptions = {}): Promise<Uint8Array> {
  return base64ToBytes(await hostCall<string>('plugin:fs|read_file', { path, ...options, options: { encoding: 'base64' } }));
}
