// The model server's state as the page knows it: only from the supervisor's
// two events, never by asking, so it stays pending until the first one.

export type ModelServerStatus =
  | { kind: 'pending' }
  | { kind: 'ok' }
  | { kind: 'err'; msg: string };

export const PENDING: ModelServerStatus = { kind: 'pending' };

export interface StatusState {
  status: ModelServerStatus;
  /** The user closed the error banner for the current failure. */
  bannerDismissed: boolean;
}

export const INITIAL_STATUS_STATE: StatusState = { status: PENDING, bannerDismissed: false };

/** The failure text carried by "ollama-failed"; anything but a string is shown as text too. */
export function failureMessage(payload: unknown): string {
  if (typeof payload === 'string') return payload;
  if (payload === null || payload === undefined) return '';
  return typeof payload === 'object' ? JSON.stringify(payload) : String(payload);
}

/**
 * Each supervisor event overwrites the status in arrival order and re-arms the
 * banner, so a new failure is shown even after the previous one was closed.
 */
export function onReady(): StatusState {
  return { status: { kind: 'ok' }, bannerDismissed: false };
}

export function onFailed(payload: unknown): StatusState {
  return { status: { kind: 'err', msg: failureMessage(payload) }, bannerDismissed: false };
}

export function dismissBanner(state: StatusState): StatusState {
  return { ...state, bannerDismissed: true };
}

export function bannerVisible(state: StatusState): boolean {
  return state.status.kind === 'err' && !state.bannerDismissed;
}

export function pillText(status: ModelServerStatus): string {
  switch (status.kind) {
    case 'ok':
      return 'Ollama OK';
    case 'pending':
      return 'Ollama…';
    case 'err':
      return 'Ollama error';
  }
}

/** Tooltip and accessible label of the pill: the failure itself when there is one. */
export function pillTitle(status: ModelServerStatus): string {
  return status.kind === 'err' ? status.msg : pillText(status);
}
