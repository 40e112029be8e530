// Model management of the settings screen: the installed models, one pull at
// a time with its progress and cancel, removal, and the line that tells how
// the last of these ended.

import { deleteModel, ModelAdminError, PULL_START, pullModel, type PullProgress } from '../../lib/llm/manage';
import { apiKey, effectiveBaseUrl } from '../../lib/llm/endpoint';
import { fetchModelList, type InstalledModel } from '../../lib/llm/models';
import { T } from './texts';

export interface AdminNotice {
  kind: 'error' | 'info';
  text: string;
}

export class ModelAdmin {
  installed = $state<InstalledModel[]>([]);
  /** The list could not be had (as opposed to an empty list). */
  listFailed = $state(false);
  /** Installing and removing need Ollama's own API; other servers only list their models. */
  native = $state(true);
  pulling = $state<{ name: string; progress: PullProgress } | null>(null);
  notice = $state<AdminNotice | null>(null);
  #pull: AbortController | null = null;
  #list: AbortController | null = null;
  #destroyed = false;

  constructor(private readonly fetchImpl: typeof fetch = (...args) => fetch(...args)) {}

  isInstalled(name: string): boolean {
    return this.installed.some((m) => m.name === name);
  }

  async refresh(): Promise<void> {
    if (this.#destroyed) return;
    this.#list?.abort();
    const mine = new AbortController();
    this.#list = mine;
    try {
      const found = await fetchModelList({ baseUrl: effectiveBaseUrl(), apiKey: apiKey() }, mine.signal, this.fetchImpl);
      if (this.#list !== mine) return;
      this.installed = found.models;
      this.native = found.native;
      this.listFailed = false;
    } catch {
      if (this.#list !== mine) return;
      this.installed = [];
      this.listFailed = true;
    }
  }

  /** Starts a pull unless one runs; resolves when it has ended in any way. */
  async install(raw: string): Promise<void> {
    const name = raw.trim();
    if (name === '' || this.pulling) return;
    const controller = new AbortController();
    this.#pull = controller;
    this.notice = null;
    this.pulling = { name, progress: PULL_START };
    try {
      await pullModel(name, {
        signal: controller.signal,
        fetchImpl: this.fetchImpl,
        onprogress: (progress) => {
          if (this.#pull === controller) this.pulling = { name, progress };
        },
      });
      this.notice = { kind: 'info', text: T.done(name) };
    } catch (e) {
      this.notice = controller.signal.aborted
        ? { kind: 'info', text: T.cancelled(name) }
        : { kind: 'error', text: T.installFailed(name, e instanceof ModelAdminError ? e.message : String(e)) };
    } finally {
      if (this.#pull === controller) {
        this.#pull = null;
        this.pulling = null;
      }
    }
    await this.refresh();
  }

  cancel(): void {
    this.#pull?.abort();
  }

  async remove(name: string): Promise<void> {
    this.notice = null;
    try {
      await deleteModel(name, this.fetchImpl);
    } catch (e) {
      this.notice = { kind: 'error', text: T.removeFailed(name, e instanceof Error ? e.message : String(e)) };
    }
    await this.refresh();
  }

  dismiss(): void {
    this.notice = null;
  }

  /** The screen is left: a running pull is cancelled with it. */
  destroy(): void {
    this.#destroyed = true;
    this.#pull?.abort();
    this.#list?.abort();
  }
}
