// The frame's state for the life of the page: which screen is shown, what the
// model server last reported, the banner and the tour. Screens reach it through
// the context set by App, so tests can hand in a fresh one.

import { getContext, setContext } from 'svelte';
import { listen } from './bridge';
import { modelServerStatus } from './commands';
import { INITIAL_TAB, type TabId } from './navigation';
import { isLocalOllama, effectiveBaseUrl } from './llm/endpoint';
import { probeConfiguredServer, watchModelServer } from './server-watch';
import {
  INITIAL_STATUS_STATE,
  bannerVisible,
  dismissBanner,
  onFailed,
  onProbe,
  onReady,
  type ModelServerStatus,
  type ProbeResult,
  type StatusState,
} from './status';
import { clearTourCompletion, isTourCompleted, markTourCompleted } from './storage';
import type { ThemeController } from './theme';
import type { ModelServerOutcome } from './types';

export class Shell {
  activeTab = $state<TabId>(INITIAL_TAB);
  tourVisible = $state(false);
  /** A re-check of the model server is running. */
  checking = $state(false);
  #status = $state<StatusState>(INITIAL_STATUS_STATE);
  #probe: () => Promise<ProbeResult>;
  #running: Promise<void> | null = null;
  /** An event or a check has spoken: it is newer than the supervisor's outcome asked for at load. */
  #heard = false;

  constructor(
    readonly theme: ThemeController,
    options: { tourVisible: boolean; probe?: () => Promise<ProbeResult> },
  ) {
    this.tourVisible = options.tourVisible;
    this.#probe = options.probe ?? (() => probeConfiguredServer());
  }

  get status(): ModelServerStatus {
    return this.#status.status;
  }

  get bannerVisible(): boolean {
    return bannerVisible(this.#status);
  }

  selectTab(tab: TabId): void {
    this.activeTab = tab;
  }

  serverReady(): void {
    this.#heard = true;
    this.#status = onReady();
  }

  serverFailed(payload: unknown): void {
    this.#heard = true;
    this.#status = onFailed(payload);
  }

  /** An answer came from the server: it is up, whatever was said before. */
  serverAnswered(): void {
    this.#heard = true;
    this.#status = onProbe(this.#status, { ok: true });
  }

  /**
   * At load: the supervisor's last outcome, which a reloaded page would otherwise never hear (its
   * event went out once, to the page before). A failure to ask leaves the status as it is.
   */
  async loadServerStatus(ask: () => Promise<ModelServerOutcome> = modelServerStatus): Promise<void> {
    let outcome: ModelServerOutcome;
    try {
      outcome = await ask();
    } catch {
      return;
    }
    if (this.#heard) return;
    if (outcome.state === 'ok') this.serverReady();
    else if (outcome.state === 'err') this.serverFailed(outcome.message);
  }

  /** Asks the server itself; callers that come while a check runs share it. */
  recheck(): Promise<void> {
    this.#running ??= (async () => {
      this.checking = true;
      try {
        const result = await this.#probe();
        this.#heard = true;
        this.#status = onProbe(this.#status, result);
      } finally {
        this.checking = false;
        this.#running = null;
      }
    })();
    return this.#running;
  }

  closeBanner(): void {
    this.#status = dismissBanner(this.#status);
  }

  /** Skip, Finish and Escape: the tour is not shown at the next start. */
  completeTour(now: number = Date.now()): void {
    markTourCompleted(now);
    this.tourVisible = false;
  }

  /** The setup wizard lives in settings; the tour stays uncompleted so it returns next start. */
  openSetupWizard(): void {
    this.selectTab('settings');
    this.tourVisible = false;
  }

  /** Settings' "show the tour again": forget the completion and show it now. */
  reopenTour(): void {
    clearTourCompletion();
    this.tourVisible = true;
  }
}

export function createShell(theme: ThemeController): Shell {
  const shell = new Shell(theme, { tourVisible: !isTourCompleted() });
  // Saving a model server on another origin loads the page again, back into the settings.
  if (location.hash === '#settings') {
    shell.selectTab('settings');
    history.replaceState(null, '', location.pathname + location.search);
  }
  return shell;
}

/**
 * Subscribes the frame to the backend's events for the life of the page, and
 * starts the page's own re-checks of the model server. A subscription that
 * fails is skipped; the page then simply never hears it.
 */
export function connectShellEvents(shell: Shell): () => void {
  const subscriptions: Array<[string, (payload: unknown) => void]> = [
    ['tray-open-settings', () => shell.selectTab('settings')],
    ['ollama-ready', () => shell.serverReady()],
    ['ollama-failed', (payload) => shell.serverFailed(payload)],
  ];
  const stops: Array<() => void> = [];
  for (const [event, callback] of subscriptions) {
    try {
      stops.push(listen(event, callback));
    } catch {
      // Ignored by design: the page works without the event.
    }
  }
  stops.push(watchModelServer(shell));
  // The supervisor only looks after the local Ollama: its last outcome says something about that one
  // alone; any other server is asked at once.
  if (isLocalOllama(effectiveBaseUrl())) void shell.loadServerStatus();
  else void shell.recheck();
  return () => stops.forEach((stop) => stop());
}

const SHELL_KEY = Symbol('tarvik.shell');

export function setShellContext(shell: Shell): void {
  setContext(SHELL_KEY, shell);
}

/** The shell when there is one (a screen rendered alone in a test has none). */
export function findShell(): Shell | undefined {
  return getContext<Shell | undefined>(SHELL_KEY);
}

export function getShell(): Shell {
  const shell = getContext<Shell | undefined>(SHELL_KEY);
  if (!shell) throw new Error('getShell: no shell in context');
  return shell;
}
