import { describe, expect, it } from 'vitest';
import { readDeltas, SseReader } from './sse';

const enc = (s: string) => new TextEncoder().encode(s);
const event = (content: string, finish: string | null = null) =>
  `data: ${JSON.stringify({ choices: [{ delta: { content }, finish_reason: finish }] })}\n\n`;

function texts(chunks: Uint8Array[]): string {
  const reader = new SseReader();
  return chunks.flatMap((c) => reader.push(c)).flatMap((p) => readDeltas(p).texts).join('');
}

describe('SSE reader', () => {
  it('joins events and characters split anywhere across chunks', () => {
    const bytes = enc(event('Привет, ') + event('мир 🌍') + 'data: [DONE]\n\n');
    // Every split point, including inside the multi-byte letters and the emoji.
    for (let at = 1; at < bytes.length; at++) {
      expect(texts([bytes.slice(0, at), bytes.slice(at)])).toBe('Привет, мир 🌍');
    }
    expect(texts([...bytes].map((b) => new Uint8Array([b])))).toBe('Привет, мир 🌍');
  });

  it('skips non-JSON, [DONE], comments and lines that are not data', () => {
    const stream = ': keep-alive\n\ndata: not json\n\nevent: x\ndata: [DONE]\n\n' + event('ok') + '  data:  {"choices":[{"delta":{"content":"!"}}]}  \n\n';
    expect(texts([enc(stream)])).toBe('ok!');
  });

  it('leaves an event without its blank line unused at the end', () => {
    expect(texts([enc(event('seen') + event('unseen').trimEnd())])).toBe('seen');
  });

  it('reads every choice and stops at a length finish', () => {
    expect(readDeltas({ choices: [{ delta: { content: 'a' } }, { delta: { content: '' } }, { delta: { content: 'b' }, finish_reason: 'length' }, { delta: { content: 'c' } }] })).toEqual({
      texts: ['a', 'b'],
      length: true,
      finished: true,
    });
    for (const odd of [null, 7, {}, { choices: 'x' }, { choices: [null, { delta: { content: 5 } }] }]) {
      expect(readDeltas(odd)).toEqual({ texts: [], length: false, finished: false });
    }
    expect(readDeltas({ choices: [{ delta: {}, finish_reason: 'stop' }] }).finished).toBe(true);
  });
});
