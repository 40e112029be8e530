// Server-sent events of the OpenAI-compatible streaming endpoint, read from
// raw network chunks. Chunks split anywhere: inside an event, inside a line,
// inside a multi-byte character; the reader holds back whatever is not yet
// complete and hands out only whole events.

export class SseReader {
  #decoder = new TextDecoder('utf-8');
  #buffer = '';
  /** The server said the stream is over (`data: [DONE]`). */
  done = false;

  /** Feeds one chunk; returns the JSON payloads of the events it completed. */
  push(chunk: Uint8Array): unknown[] {
    this.#buffer += this.#decoder.decode(chunk, { stream: true });
    const events = this.#buffer.split('\n\n');
    // The last piece may be an event still arriving; it waits for its blank line.
    this.#buffer = events.pop() ?? '';
    const payloads: unknown[] = [];
    for (const event of events) {
      for (const rawLine of event.split('\n')) {
        const line = rawLine.trim();
        if (!line.startsWith('data:')) continue;
        const data = line.slice(5).trim();
        if (data === '[DONE]') {
          this.done = true;
          continue;
        }
        try {
          payloads.push(JSON.parse(data));
        } catch {
          // A keep-alive or a broken line: not an answer fragment.
        }
      }
    }
    return payloads;
  }
}

export interface DeltaStep {
  /** Text fragments in order; empty ones left out. */
  texts: string[];
  /** An entry said the token limit cut the answer. */
  length: boolean;
  /** An entry carried a finish reason: the answer is complete. */
  finished: boolean;
}

/** What one parsed payload adds to the answer. */
export function readDeltas(payload: unknown): DeltaStep {
  const step: DeltaStep = { texts: [], length: false, finished: false };
  if (!payload || typeof payload !== 'object') return step;
  const choices = (payload as { choices?: unknown }).choices;
  if (!Array.isArray(choices)) return step;
  for (const choice of choices) {
    if (!choice || typeof choice !== 'object') continue;
    const delta = (choice as { delta?: unknown }).delta;
    if (delta && typeof delta === 'object') {
      const content = (delta as { content?: unknown }).content;
      if (typeof content === 'string' && content !== '') step.texts.push(content);
    }
    const finish = (choice as { finish_reason?: unknown }).finish_reason;
    if (finish !== undefined && finish !== null) step.finished = true;
    if (finish === 'length') {
      step.length = true;
      break;
    }
  }
  return step;
}
