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

// Focus trap

const FOCUSABLE = [
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[href]',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

/** Hidden by itself or by an ancestor inside the container. */
export function isHidden(el: HTMLElement, container: HTMLElement): boolean {
  for (let node: HTMLElement | null = el; node && node !== container.parentElement; node = node.parentElement) {
    if (node.hidden) return true;
    const style = getComputedStyle(node);
    if (style.display === 'none' || style.visibility === 'hidden') return true;
  }
  return false;
}

/** The dialog's focusable elements in document order, visible ones only. */
export function focusableIn(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => !isHidden(el, container));
}

/**
 * Where Tab (or Shift+Tab) from `active` should go so focus never leaves the
 * container: wraps at both ends, and focus that has escaped is pulled back
 * in (to the last element on Shift+Tab, the first on Tab). Null when the
 * container has nothing to focus.
 */
export function trappedFocusTarget(
  focusable: readonly HTMLElement[],
  active: Element | null,
  backwards: boolean,
): HTMLElement | null {
  const count = focusable.length;
  if (count === 0) return null;
  const index = active ? focusable.indexOf(active as HTMLElement) : -1;
  if (index < 0) return (backwards ? focusable[count - 1] : focusable[0]) ?? null;
  const next = backwards ? (index - 1 + count) % count : (index + 1) % count;
  return focusable[next] ?? null;
}
