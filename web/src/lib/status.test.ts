import { describe, expect, it } from 'vitest';
import {
  INITIAL_STATUS_STATE,
  bannerVisible,
  dismissBanner,
  onFailed,
  onReady,
  pillText,
  pillTitle,
  type StatusState,
} from './status';

type Step = ['ready'] | ['failed', unknown] | ['dismiss'];

function run(steps: Step[]): StatusState {
  return steps.reduce<StatusState>((state, step) => {
    if (step[0] === 'ready') return onReady();
    if (step[0] === 'failed') return onFailed(step[1]);
    return dismissBanner(state);
  }, INITIAL_STATUS_STATE);
}

describe('model server status as the events arrive', () => {
  it.each<[string, Step[], string, string, boolean]>([
    ['no event yet', [], 'Ollama…', 'Ollama…', false],
    ['ready', [['ready']], 'Ollama OK', 'Ollama OK', false],
    ['failed', [['failed', 'spawn ollama: not found']], 'Ollama error', 'spawn ollama: not found', true],
    ['failed with an empty message', [['failed', '']], 'Ollama error', '', true],
    ['failed with no payload', [['failed', null]], 'Ollama error', '', true],
    ['ok can turn into an error', [['ready'], ['failed', 'lost']], 'Ollama error', 'lost', true],
    ['an error can turn into ok', [['failed', 'slow'], ['ready']], 'Ollama OK', 'Ollama OK', false],
    ['closed banner stays closed', [['failed', 'a'], ['dismiss']], 'Ollama error', 'a', false],
    ['a new failure re-arms a closed banner', [['failed', 'a'], ['dismiss'], ['failed', 'b']], 'Ollama error', 'b', true],
    ['ready re-arms too, and a later failure shows', [['failed', 'a'], ['dismiss'], ['ready'], ['failed', 'c']], 'Ollama error', 'c', true],
  ])('%s', (_, steps, text, title, banner) => {
    const state = run(steps);
    expect(pillText(state.status)).toBe(text);
    expect(pillTitle(state.status)).toBe(title);
    expect(bannerVisible(state)).toBe(banner);
  });

  it('shows a payload that is not a string as text', () => {
    expect(pillTitle(run([['failed', { code: 7 }]]).status)).toBe('{"code":7}');
    expect(pillTitle(run([['failed', 42]]).status)).toBe('42');
  });
});
