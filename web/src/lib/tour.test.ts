import { describe, expect, it } from 'vitest';
import { nextStep, previousStep, stepControls, stepCounter } from './tour';
import type { ModelServerStatus } from './status';

const ok: ModelServerStatus = { kind: 'ok' };
const pending: ModelServerStatus = { kind: 'pending' };
const err: ModelServerStatus = { kind: 'err', msg: 'x' };

describe('tour steps', () => {
  it('never goes below the first or beyond the last step', () => {
    expect([1, 2, 3].map(nextStep)).toEqual([2, 3, 3]);
    expect([1, 2, 3].map(previousStep)).toEqual([1, 1, 2]);
    expect(stepCounter(2)).toBe('Step 2 of 3');
  });

  it.each<[number, ModelServerStatus, string, string, boolean]>([
    [1, pending, 'Skip', 'Next', false],
    [2, pending, 'Back', 'Next', true],
    [2, err, 'Back', 'Next', true],
    [2, ok, 'Back', 'Next', false],
    [3, pending, 'Back', 'Finish', false],
    [3, ok, 'Back', 'Finish', false],
  ])('step %i with status %o: %s / %s, wizard %s', (step, status, left, primary, wizard) => {
    expect(stepControls(step, status)).toEqual({ left, primary, showWizard: wizard });
  });
});
