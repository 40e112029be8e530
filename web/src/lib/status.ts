// The model server's state as the page knows it: from the supervisor's two
// events and from the page's own re-checks (server-watch.ts). Until the first
// of these it is pending.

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

/** What a re-check of the server found. */
export type ProbeResult = { ok: true } | { ok: false; msg: string };

/**
 * A re-check changes the status only when it disagrees with it. Finding an
 * already known failure again keeps its message (the supervisor's says more
 * than "no answer") and keeps a closed banner closed, so a failure checked
 * every 30 s does not pop the banner up every 30 s.
 */
export function onProbe(state: StatusState, result: ProbeResult): StatusState {
  if (result.ok) return state.status.kind === 'ok' ? state : onReady();
  return state.status.kind === 'err' ? state : onFailed(result.msg);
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

/** Tooltip of the pill: the failure itself when there is one. */
export function pillTitle(status: ModelServerStatus): string {
  return status.kind === 'err' ? status.msg : pillText(status);
}

/** The pill's accessible name: narrow, it is a coloured dot alone, which says nothing to a screen reader. */
export function pillLabel(status: ModelServerStatus): string {
  const detail = status.kind === 'err' && status.msg !== '' ? ` — ${status.msg}` : '';
  return `Сервер моделей: ${pillText(status)}${detail}`;
}
