import { ApiError, DOWNLOAD_TIMEOUT_MS } from './apiClient';
import { joinBytes } from './fileBytes';
import { IdleLimit, untilAborted } from './timeLimit';

export const EMPTY_DOWNLOAD = 'asset download returned empty body';

export interface DownloadLimits {
  // Fails when no byte (or no reply) arrives for this long.
  idleMs?: number;
  maxBytes: number;
}

function tooLarge(maxBytes: number): Error {
  return new Error(`asset download exceeds the size limit of ${maxBytes} bytes`);
}

// One media download held whole in memory; a stalled, cut, failed or oversized one rejects.
export async function downloadBytes(url: string, limits: DownloadLimits): Promise<Uint8Array> {
  const chunks: Uint8Array[] = [];
  await streamDownload(url, limits, (chunk) => {
    chunks.push(chunk);
  });
  return joinBytes(chunks);
}

// One media download handed on piece by piece as it arrives (to disk, not page memory); resolves with
// its length. A stalled, cut, failed or oversized one rejects; `sink` may reject to stop it.
export async function streamDownload(
  url: string,
  limits: DownloadLimits,
  sink: (chunk: Uint8Array) => void | Promise<void>,
): Promise<number> {
  const { maxBytes } = limits;
  const controller = new AbortController();
  const limit = new IdleLimit(controller, limits.idleMs ?? DOWNLOAD_TIMEOUT_MS);
  const signal = controller.signal;
  try {
    const reply = await untilAborted(fetch(url, { signal }), signal);
    if (reply.status < 200 || reply.status > 299) {
      void reply.body?.cancel().catch(() => undefined);
      throw new ApiError(`asset download failed: ${reply.status}`, reply.status);
    }
    const declaredText = reply.headers.get('content-length');
    const declared = declaredText === null ? null : Number(declaredText);
    const encoding = (reply.headers.get('content-encoding') ?? '').trim().toLowerCase();
    const encoded = encoding !== '' && encoding !== 'identity';
    if (declared !== null && Number.isFinite(declared) && declared > maxBytes) {
      void reply.body?.cancel().catch(() => undefined);
      throw tooLarge(maxBytes);
    }
    limit.restart();
    let total = 0;
    if (reply.body) {
      const reader = reply.body.getReader();
      try {
        for (;;) {
          const { done, value } = await untilAborted(reader.read(), signal);
          if (done) break;
          limit.restart();
          total += value.byteLength;
          if (total > maxBytes) throw tooLarge(maxBytes);
          await sink(value);
          limit.restart();
        }
      } catch (error) {
        void reader.cancel().catch(() => undefined);
        throw error;
      }
    } else {
      const whole = new Uint8Array(await untilAborted(reply.arrayBuffer(), signal));
      if (whole.byteLength > maxBytes) throw tooLarge(maxBytes);
      await sink(whole);
      total = whole.byteLength;
    }
    // Fewer bytes than announced is a cut reply; an encoded reply announces its encoded length, which already-compressed media undercuts when decoded.
    if (!encoded && declared !== null && Number.isFinite(declared) && total < declared)
      throw new Error(`asset download was cut short: ${total} of ${declared} bytes`);
    if (total === 0) throw new Error(EMPTY_DOWNLOAD);
    return total;
  } catch (error) {
    controller.abort();
    throw error;
  } finally {
    limit.clear();
  }
}
