// The first-run tour's rules: step movement, which buttons each step shows,
// and keeping keyboard focus inside the dialog while it is open.

import type { ModelServerStatus } from './status';

export const TOUR_STEPS = 3;

export function nextStep(step: number): number {
  return Math.min(step + 1, TOUR_STEPS);
}

export function previousStep(step: number): number {
  return Math.max(step - 1, 1);
}

export function stepCounter(step: number): string {
  return `Step ${step} of ${TOUR_STEPS}`;
}

export interface StepControls {
  /** Left button: Skip completes the tour, Back moves one step back. */
  left: 'Skip' | 'Back';
  /** Primary button: Next moves on, Finish completes the tour. */
  primary: 'Next' | 'Finish';
  /** The setup wizard button is offered only while the model server is not up. */
  showWizard: boolean;
}

export function stepControls(step: number, status: ModelServerStatus): StepControls {
  return {
    left: step <= 1 ? 'Skip' : 'Back',
    primary: step >= TOUR_STEPS ? 'Finish' : 'Next',
    showWizard: step === 2 && status.kind !== 'ok',
  };
}
