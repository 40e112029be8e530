import { describe, expect, it } from 'vitest';
import {
  INITIAL_STATUS_STATE,
  bannerVisible,
  dismissBanner,
  onFailed,
  onProbe,
  onReady,
  pillText,
  pillLabel,
  pillTitle,
  type StatusState,
} from './status';

type Step = ['ready'] | ['failed', unknown] | ['dismiss'] | ['probe ok'] | ['probe failed', string];

function run(steps: Step[]): StatusState {
  return steps.reduce<StatusState>((state, step) => {
    if (step[0] === 'ready') return onReady();
    if (step[0] === 'failed') return onFailed(step[1]);
    if (step[0] === 'probe ok') return onProbe(state, { ok: true });
    if (step[0] === 'probe failed') return onProbe(state, { ok: false, msg: step[1] });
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
    // The page's own re-checks.
    ['a server that stopped after a good start', [['ready'], ['probe failed', 'no answer']], 'Ollama error', 'no answer', true],
    ['a server started by hand after a failure', [['failed', 'spawn failed'], ['probe ok']], 'Ollama OK', 'Ollama OK', false],
    ['a known failure found again keeps its message', [['failed', 'spawn failed'], ['probe failed', 'no answer']], 'Ollama error', 'spawn failed', true],
    ['and keeps a closed banner closed', [['failed', 'a'], ['dismiss'], ['probe failed', 'b'], ['probe failed', 'b']], 'Ollama error', 'a', false],
    ['a pending status learns from a check', [['probe failed', 'no answer']], 'Ollama error', 'no answer', true],
  ])('%s', (_, steps, text, title, banner) => {
    const state = run(steps);
    expect(pillText(state.status)).toBe(text);
    expect(pillTitle(state.status)).toBe(title);
    expect(bannerVisible(state)).toBe(banner);
  });

  it('shows a payload that is not a string as text', () => {
    expect(pillTitle(run([['failed', { code: 7 }]]).status)).toBe('{"code":7}');
    expect(pillLabel(run([['failed', '']]).status)).toBe('Сервер моделей: Ollama error');
    expect(pillLabel(run([['failed', 'lost']]).status)).toBe('Сервер моделей: Ollama error — lost');
    expect(pillLabel(run([['ready']]).status)).toBe('Сервер моделей: Ollama OK');
    expect(pillTitle(run([['failed', 42]]).status)).toBe('42');
  });
});
