import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  clearTourCompletion,
  isTourCompleted,
  markTourCompleted,
  readModelOverride,
  writeModelOverride,
  writeThemeRaw,
} from './storage';

afterEach(() => vi.restoreAllMocks());

describe('tour completion', () => {
  it('is written as "true" plus the time in milliseconds, and cleared as a pair', () => {
    markTourCompleted(1735689600123.7);
    expect(localStorage.getItem('tarvik.onboarding.completed.v1')).toBe('true');
    expect(localStorage.getItem('tarvik.onboarding.completed.v1.ts')).toBe('1735689600123');
    expect(isTourCompleted()).toBe(true);
    clearTourCompletion();
    expect(localStorage.length).toBe(0);
    expect(isTourCompleted()).toBe(false);
  });

  it.each(['TRUE', '1', 'yes', ''])('only the exact text "true" counts as completed (%j does not)', (value) => {
    localStorage.setItem('tarvik.onboarding.completed.v1', value);
    expect(isTourCompleted()).toBe(false);
  });
});

describe('model override', () => {
  it.each(['', '   ', null])('a blank value (%j) removes the key', (blank) => {
    writeModelOverride('llama3:8b');
    expect(readModelOverride()).toBe('llama3:8b');
    writeModelOverride(blank);
    expect(localStorage.getItem('tarvik.model.override')).toBeNull();
  });
});

describe('unavailable or full storage', () => {
  it('reads as nothing stored and swallows failed writes', () => {
    const fail = () => {
      throw new DOMException('quota', 'QuotaExceededError');
    };
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(fail);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(fail);
    vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(fail);
    expect(isTourCompleted()).toBe(false);
    expect(readModelOverride()).toBeNull();
    expect(() => {
      markTourCompleted(1);
      writeThemeRaw('system');
      clearTourCompletion();
      writeModelOverride('x');
    }).not.toThrow();
  });
});
