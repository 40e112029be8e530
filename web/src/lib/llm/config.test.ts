import { describe, expect, it } from 'vitest';
import { effectiveChatModel, effectiveVisionModel } from './config';

describe('effective models', () => {
  it.each([
    [null, 'gemma2:2b'],
    ['', 'gemma2:2b'],
    ['  ', 'gemma2:2b'],
    ['llama3.1:8b', 'llama3.1:8b'],
  ])('chat override %j gives %s', (override, expected) => {
    expect(effectiveChatModel(override)).toBe(expected);
  });

  it('reads the stored overrides when none is passed', () => {
    localStorage.setItem('tarvik.model.override', 'qwen2.5:7b');
    localStorage.setItem('tarvik.visionModel.override', 'llava:7b');
    expect(effectiveChatModel()).toBe('qwen2.5:7b');
    expect(effectiveVisionModel()).toBe('llava:7b');
    localStorage.clear();
    expect(effectiveVisionModel()).toBe('gemma3:4b');
  });
});
