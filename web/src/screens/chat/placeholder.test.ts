import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../lib/llm/messages';
import { composerPlaceholder, type PlaceholderState } from './placeholder';

const text: ChatMessage = { id: 'q', role: 'user', content: 'привет', ts: 1 };
const shot: ChatMessage = { id: 's', role: 'user', content: '', ts: 2, imageBase64: 'iVBOR' };
const pasted: ChatMessage = { id: 'p', role: 'user', content: '', ts: 2, attachmentImageDataUrl: 'data:image/png;base64,x' };
const base: PlaceholderState = {
  recording: false,
  attachedName: null,
  busy: false,
  provider: 'Ollama',
  chatModel: 'gemma2:2b',
  visionModel: 'gemma3:4b',
  picked: false,
  messages: [text],
};

describe('the composer placeholder', () => {
  it.each<[string, Partial<PlaceholderState>, string]>([
    ['a plain chat', {}, 'Спросить Tarvik (Ollama, gemma2:2b · vision)…'],
    ['a screenshot earlier in the chat', { messages: [text, shot] }, 'Спросить Tarvik (Ollama, gemma3:4b, в чате есть изображения)…'],
    ['a pasted picture earlier in the chat', { messages: [pasted, text] }, 'Спросить Tarvik (Ollama, gemma3:4b, в чате есть изображения)…'],
    // A picked model goes out as it is; one model for both has nothing to switch to.
    ['pictures with a picked model', { messages: [shot], picked: true }, 'Спросить Tarvik (Ollama, gemma2:2b · vision)…'],
    ['pictures with one model for both', { messages: [shot], visionModel: 'gemma2:2b' }, 'Спросить Tarvik (Ollama, gemma2:2b · vision)…'],
    ['a picture in an answer only', { messages: [{ ...shot, role: 'assistant' }] }, 'Спросить Tarvik (Ollama, gemma2:2b · vision)…'],
    ['busy beats the pictures', { messages: [shot], busy: true }, 'Tarvik отвечает…'],
    ['an attached file beats busy', { attachedName: 'a.txt', busy: true }, 'Комментарий к a.txt…'],
    ['recording beats everything', { recording: true, attachedName: 'a.txt', busy: true }, '🎙 Говорите…'],
  ])('%s', (_, change, expected) => {
    expect(composerPlaceholder({ ...base, ...change })).toBe(expected);
  });
});
