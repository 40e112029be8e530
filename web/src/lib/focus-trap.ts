// Focus inside a modal dialog: the tour, the page's questions and the routing dialog share it.
// While a dialog is open Tab and Shift+Tab cycle among its own controls only (focus that has escaped
// is pulled back in), it starts on the control the dialog names, and when it closes focus returns to
// where it was.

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

export interface TrapOptions {
  /** Selector, inside the dialog, of what gets the focus when it opens; the dialog itself when absent. */
  initial?: string;
}

/** Svelte action for a dialog's root element. */
export function trapFocus(node: HTMLElement, options: TrapOptions = {}): { destroy(): void } {
  const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  // Captured at the document, so a dialog that keeps its keys to itself still has Tab trapped, and
  // Tab pressed while focus is outside still comes back.
  const keydown = (e: KeyboardEvent) => {
    if (e.key !== 'Tab') return;
    e.preventDefault();
    trappedFocusTarget(focusableIn(node), document.activeElement, e.shiftKey)?.focus();
  };
  document.addEventListener('keydown', keydown, true);
  const first = options.initial ? node.querySelector<HTMLElement>(options.initial) : null;
  (first ?? node).focus();
  return {
    destroy() {
      document.removeEventListener('keydown', keydown, true);
      if (before?.isConnected) before.focus();
    },
  };
}
