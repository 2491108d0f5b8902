import { describe, expect, it } from 'vitest';
import { base64ToBytes, bytesToBase64 } from '../../src/engine/fileBytes';

describe('file bytes as base64 text', () => {
  it('round-trips every byte value, an empty file and one longer than a conversion chunk', () => {
    const every = Uint8Array.from({ length: 256 }, (_, i) => i);
    const long = Uint8Array.from({ length: 0x8000 * 2 + 7 }, (_, i) => (i * 31) & 255);
    for (const bytes of [every, new Uint8Array(0), long]) expect(base64ToBytes(bytesToBase64(bytes))).toEqual(bytes);
    expect(bytesToBase64(Uint8Array.from([0xff, 0x00, 0x41]))).toBe('/wBB');
  });
});
