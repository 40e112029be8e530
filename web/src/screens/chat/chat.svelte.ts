// The chat screen's state and what it does: sending, stopping, saving and the
// saved-chats list. The components only draw it and forward the user's input.

import { errorText } from '../../lib/bridge';
import { captureScreen, fileInfo, getAutostart, openFileDialog, setAutostart } from '../../lib/commands';
import { preparePreview, SHELL_PREVIEW, type FilePreview, type PreviewCommands } from '../../lib/file-preview';
import { DESCRIBE_PROMPT, describeCaption, describeCommand, PASTED_CAPTION, shotCaption } from '../../lib/composer';
import { chooseModel, ConnectionError, LLMError, readConfig, StreamCutError, streamChat, type StreamOptions } from '../../lib/llm/client';
import { askVision, PASTED_PROMPT, VisionError, type VisionQuestion } from '../../lib/llm/vision';
import type { FileEntry, ScreenCapture } from '../../lib/types';
import { enrich } from '../../lib/llm/enrich';
import { animationFrames } from '../../lib/markdown/view';
import {
  autoTitle,
  buildRequestMessages,
  finishedContent,
  greeting,
  newMessageId,
  EARLY_CLOSE,
  NEW_CHAT_TITLE,
  PANEL_CLOSED,
  type ChatMessage,
} from '../../lib/llm/messages';
import { readRoutingPick } from '../../lib/storage';
import { storeErrorText } from '../../lib/chats/idb';
import { importLegacyHistory } from '../../lib/chats/migrate';
import { pageChatSaves, type ChatSaves } from '../../lib/chats/saves';
import type { ChatSummary } from '../../lib/chats/store';
import { T } from './texts';

export const SAVE_QUIET_MS = 400;
/**
 * How long a streamed fragment waits before the answer is written: with the write itself well under
 * the rest of a second, a fragment is stored within a second of arriving.
 */
export const STREAM_SAVE_MS = 400;
/**
 * Each write of a streaming answer is the whole answer: a long one waits in proportion to its length, so
 * no more than about this many characters a second are written (a 10 MB answer is written every few
 * seconds, not several times a second).
 */
export const STREAM_SAVE_CHARS_PER_S = 2_000_000;
const streamSaveDelay = (chars: number) => Math.max(STREAM_SAVE_MS, (chars / STREAM_SAVE_CHARS_PER_S) * 1000);

/** Lets the page handle input and draw before going on. */
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
/**
 * The task after the next frame has been drawn, or after 50 ms at most: a hidden panel draws no
 * frames, and what waits here must not wait until it is shown again.
 */
const afterPaint = () =>
  new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, 50);
    animationFrames.request(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0),
    );
  });

export interface ChatDeps {
  stream: (options: StreamOptions) => ReturnType<typeof streamChat>;
  /** A request found no server: the header's status may be out of date. */
  onUnreachable?: () => void;
  /** The model server answered a request: whatever the header said, it is up. */
  onAnswered?: () => void;
  capture: () => Promise<ScreenCapture | null>;
  askVision: (q: VisionQuestion) => Promise<string>;
  /** The system's file-open dialog: a path, or null when nothing was chosen. */
  chooseFile: (title: string) => Promise<string | null>;
  fileInfo: (path: string) => Promise<FileEntry | null>;
  preview: PreviewCommands;
  /** Where the chats are written; the page's own queue by default. */
  saves: ChatSaves;
}

/** What goes with a sent message besides its text. */
interface Extras {
  screenshot?: { base64: string; caption: string };
  file?: FilePreview;
}

export class ChatController {
  /**
   * The open chat. The list and its messages are plain data, replaced rather than changed: a long chat
   * is hundreds of messages, and deep reactivity over all of them made every save clone the whole chat
   * and every look at it go through a proxy per message. The one answer being streamed is reactive on
   * its own (`#live`) and is put back as plain data when it ends.
   */
  messages = $state.raw<ChatMessage[]>([]);
  chatId = $state('');
  title = $state(NEW_CHAT_TITLE);
  chats = $state<ChatSummary[]>([]);
  busy = $state(false);
  error = $state('');
  /** null: not yet known. */
  autostart = $state<boolean | null>(null);
  /** The model picked in the picker; null until the user picks. */
  pickedModel = $state<string | null>(null);
  /** A screenshot is being taken (by the 📸 or the 👁️ button). */
  capturing = $state(false);
  /** An image pasted into the field, as a data URL: the next submit asks the vision model about it. */
  pastedImage = $state<string | null>(null);
  /** The pasted-image question is running. */
  asking = $state(false);
  /** The file that goes with the next message. */
  attached = $state<FilePreview | null>(null);
  /** The file dialog is open or the chosen file is being read. */
  attaching = $state(false);
  /** Why the open chat is not stored, while it is not (the banner). */
  saveFailure = $state<string | null>(null);
  /** The saved chats have been read and the most recent one opened. */
  loaded = $state(false);
  readonly ready: Promise<void>;
  readonly lastRoutingPick = readRoutingPick();

  #abort: AbortController | null = null;
  #askAbort: AbortController | null = null;
  #saveTimer: ReturnType<typeof setTimeout> | null = null;
  #streamSave: ReturnType<typeof setTimeout> | null = null;
  #streamWriting = false;
  /** The answer with fragments not yet written, and its chat. */
  #streamTarget: { chatId: string; live: ChatMessage } | null = null;
  /** The answer being streamed (reactive, so that each fragment reaches its bubble), if any. */
  #live: ChatMessage | null = null;
  #unwatch: () => void;
  #deps: ChatDeps;

  constructor(deps: Partial<ChatDeps> = {}) {
    this.#deps = {
      ...deps,
      stream: deps.stream ?? streamChat,
      capture: deps.capture ?? captureScreen,
      askVision: deps.askVision ?? askVision,
      chooseFile: deps.chooseFile ?? ((title) => openFileDialog({ title })),
      fileInfo: deps.fileInfo ?? ((path) => fileInfo({ path })),
      preview: deps.preview ?? SHELL_PREVIEW,
      saves: deps.saves ?? pageChatSaves(),
    };
    const saves = this.#deps.saves;
    this.saveFailure = saves.failure;
    this.#unwatch = saves.watch((failure) => this.#saveStateChanged(failure));
    this.#startNew();
    this.ready = this.#load();
  }

  /** Brings over the old history once, then opens the most recently saved chat. */
  async #load(): Promise<void> {
    const saves = this.#deps.saves;
    try {
      if ((await importLegacyHistory(saves.store)) === 'damaged') this.error = T.historyDamaged;
    } catch (e) {
      // The old history stays where it was; the next start brings it over.
      this.error = T.saveFailed(storeErrorText(e));
    }
    this.chats = await saves.list();
    const recent = this.chats[0];
    const stored = recent ? await saves.messages(recent.id) : [];
    // A chat started before the list came (a message sent at once) is the one to keep open.
    if (recent && stored.length > 0 && !this.messages.some((m) => m.role === 'user')) {
      this.#open(recent.id, recent.title, stored);
    }
    this.loaded = true;
  }

  #saveStateChanged(failure: string | null): void {
    const before = this.saveFailure;
    this.saveFailure = failure;
    if (failure !== null) this.error = T.saveFailed(failure);
    else if (before !== null && this.error === T.saveFailed(before)) this.error = '';
  }

  /** Asks the shell for the autostart state; a failure counts as off. */
  async loadAutostart(): Promise<void> {
    try {
      this.autostart = await getAutostart();
    } catch {
      this.autostart = false;
    }
  }

  async toggleAutostart(): Promise<void> {
    if (this.autostart === null) return;
    try {
      this.autostart = await setAutostart({ enabled: !this.autostart });
    } catch (e) {
      this.error = T.autostartError(errorText(e));
    }
  }

  /** The 📸 button: the screen goes into the conversation now and out with the next request. */
  async screenshot(): Promise<void> {
    if (this.capturing) return;
    this.error = '';
    this.capturing = true;
    try {
      const shot = await this.#deps.capture();
      // Outside the program there is no screen to take.
      if (!shot) return;
      const now = Date.now();
      this.messages = [
        ...this.messages,
        {
          id: newMessageId(now),
          role: 'user',
          content: '',
          ts: now,
          imageBase64: shot.base64,
          imageCaption: shotCaption(shot.bytes, shot.path),
        },
      ];
      this.changed();
    } catch (e) {
      this.error = T.shotError(errorText(e));
    } finally {
      this.capturing = false;
    }
  }

  /** The 👁️ button and /describe: a fresh screenshot sent at once with a question about it. */
  async describeScreen(prompt: string | null = null): Promise<void> {
    if (this.busy || this.capturing) return;
    this.error = '';
    this.capturing = true;
    let shot: ScreenCapture | null;
    try {
      shot = await this.#deps.capture();
    } catch (e) {
      this.error = T.visionError(errorText(e));
      return;
    } finally {
      this.capturing = false;
    }
    // A message sent while the screen was being taken owns the composer now; two sends never overlap.
    if (!shot || this.busy) return;
    await this.send(prompt || DESCRIBE_PROMPT, {
      screenshot: { base64: shot.base64, caption: describeCaption(shot.bytes, shot.path) },
    });
  }

  /** The 📎 button: the chosen file replaces any attached one and goes out with the next message. */
  async attachFile(): Promise<void> {
    if (this.attaching) return;
    this.error = '';
    this.attaching = true;
    try {
      const path = await this.#deps.chooseFile(T.attachDialogTitle);
      if (path === null) return;
      const info = await this.#deps.fileInfo(path);
      // Outside the program there are no files to read.
      if (!info) return;
      this.attached = await preparePreview(info, this.#deps.preview);
    } catch (e) {
      this.error = T.fileError(errorText(e));
    } finally {
      this.attaching = false;
    }
  }

  detach(): void {
    this.attached = null;
  }

  /** The question about a pasted image. Resolves true when the field should be emptied. */
  async askAboutPasted(text: string): Promise<boolean> {
    const image = this.pastedImage;
    if (image === null || this.asking) return false;
    this.asking = true;
    const controller = new AbortController();
    this.#askAbort = controller;
    const config = readConfig();
    try {
      const answer = await this.#deps.askVision({
        baseUrl: config.baseUrl,
        apiKey: config.apiKey,
        model: config.visionModel,
        prompt: text.trim() || PASTED_PROMPT,
        dataUrl: image,
        signal: controller.signal,
      });
      // A describe-screen request that started meanwhile owns the end of the list.
      if (!this.busy) {
        this.error = '';
        const now = Date.now();
        this.messages = [
          ...this.messages,
          {
            id: newMessageId(now),
            role: 'user',
            content: text.trim(),
            ts: now,
            attachmentImageDataUrl: image,
            attachmentCaption: PASTED_CAPTION,
          },
          { id: newMessageId(now + 1), role: 'assistant', content: answer, ts: now + 1 },
        ];
        this.changed();
      }
      this.pastedImage = null;
      return true;
    } catch (e) {
      if (controller.signal.aborted) return false;
      this.error = e instanceof VisionError ? e.message : `Vision: ${errorText(e)}`;
      return false;
    } finally {
      this.#askAbort = null;
      this.asking = false;
    }
  }

  #open(id: string, title: string, messages: ChatMessage[]): void {
    this.chatId = id;
    this.title = title || T.untitled;
    this.messages = messages.map(interruptedAnswerEnded);
  }

  #startNew(): void {
    this.chatId = newMessageId();
    this.title = NEW_CHAT_TITLE;
    this.messages = [greeting()];
  }

  /** Call after every change of the open chat's messages. */
  changed(): void {
    this.title = autoTitle(this.title, this.messages);
    if (this.#saveTimer) clearTimeout(this.#saveTimer);
    this.#saveTimer = setTimeout(() => {
      this.#saveTimer = null;
      void this.saveNow();
    }, SAVE_QUIET_MS);
  }

  /**
   * Saves the open chat at once (unload, switching, the end of an answer). The write is queued in
   * this call, so a page that goes away right after has asked for it.
   */
  saveNow(): Promise<void> {
    if (this.#saveTimer) {
      clearTimeout(this.#saveTimer);
      this.#saveTimer = null;
    }
    if (!this.messages.some((m) => m.role === 'user')) return Promise.resolve();
    // The stored copy must not alias the live, still-growing answer; every other message is plain
    // data that is never changed in place, so the store can tell it has it already.
    const live = this.#live;
    const messages = live === null ? this.messages : this.messages.map((m) => (m === live ? plain(m) : m));
    const saved = this.#deps.saves.save(this.chatId, this.title, messages);
    return saved.then(() => this.refreshList());
  }

  /**
   * The answer being streamed is written on its own, 400 ms after its first fragment not yet written (longer
   * for a very long answer); the next write waits for the one before, so a slow store is never asked for
   * more than it can take.
   */
  #streamed(chatId: string, live: ChatMessage): void {
    this.#streamTarget = { chatId, live };
    this.#writeStreamedSoon();
  }

  #writeStreamedSoon(): void {
    if (this.#streamSave !== null || this.#streamWriting || this.#streamTarget === null) return;
    this.#streamSave = setTimeout(async () => {
      this.#streamSave = null;
      const target = this.#streamTarget;
      this.#streamTarget = null;
      if (!target?.live.streaming) return;
      this.#streamWriting = true;
      await this.#deps.saves.saveMessage(target.chatId, plain(target.live));
      this.#streamWriting = false;
      // Fragments that came while it was written.
      this.#writeStreamedSoon();
    }, streamSaveDelay(this.#streamTarget.live.content.length));
  }

  async refreshList(): Promise<void> {
    this.chats = await this.#deps.saves.list();
  }

  async newChat(): Promise<void> {
    await this.ready;
    void this.saveNow();
    this.#startNew();
    await this.refreshList();
  }

  async selectChat(id: string): Promise<void> {
    await this.ready;
    if (id === this.chatId) return;
    void this.saveNow();
    const stored = await this.#deps.saves.messages(id);
    if (stored.length === 0) return;
    const entry = this.chats.find((c) => c.id === id);
    this.#open(id, entry?.title ?? '', stored);
    await this.refreshList();
  }

  async removeChat(id: string): Promise<void> {
    await this.ready;
    if (id === this.chatId) {
      if (this.#saveTimer) clearTimeout(this.#saveTimer);
      this.#saveTimer = null;
      this.#startNew();
    }
    this.chats = this.chats.filter((c) => c.id !== id);
    try {
      await this.#deps.saves.remove(id);
    } catch (e) {
      this.error = T.saveFailed(storeErrorText(e));
    }
    await this.refreshList();
  }

  async rename(id: string, title: string): Promise<void> {
    const clean = title.trim();
    if (clean === '') return;
    await this.ready;
    if (id === this.chatId) this.title = clean;
    // Shown at once; the list read back after the write says the same.
    this.chats = this.chats.map((c) => (c.id === id ? { ...c, title: clean } : c));
    await this.#deps.saves.rename(id, clean);
    await this.refreshList();
  }

  /**
   * An answer that ended becomes plain data in its chat. A chat opened elsewhere meanwhile no
   * longer shows it: its end is written to its own chat, which the stream's writes had kept.
   */
  #settle(live: ChatMessage, chatId: string): void {
    if (this.#live !== live) return;
    this.#live = null;
    const ended = plain(live);
    const at = this.messages.indexOf(live);
    if (at >= 0) this.messages = this.messages.map((m, i) => (i === at ? ended : m));
    else if (chatId !== this.chatId) void this.#deps.saves.saveMessage(chatId, ended);
  }

  stop(): void {
    this.#abort?.abort();
  }

  /** The screen is going away: a running answer is stopped, and what the chat has is saved. */
  dispose(): void {
    this.#abort?.abort();
    this.#askAbort?.abort();
    this.attached = null;
    if (this.#streamSave) clearTimeout(this.#streamSave);
    this.#streamSave = null;
    this.#streamTarget = null;
    this.#unwatch();
    if (this.loaded) void this.saveNow();
  }

  /**
   * Enter or the send button. `clearField` is called once the typed text has been taken; a
   * submit that does nothing leaves the field as it is.
   */
  async submit(text: string, clearField: () => void = () => {}): Promise<void> {
    if (this.pastedImage !== null) {
      if (await this.askAboutPasted(text)) clearField();
      return;
    }
    const trimmed = text.trim();
    const describe = describeCommand(trimmed);
    if (describe !== null) {
      clearField();
      await this.describeScreen(describe || null);
      return;
    }
    if ((trimmed === '' && this.attached === null) || this.busy) return;
    const file = this.attached ?? undefined;
    this.attached = null;
    clearField();
    await this.send(trimmed, file ? { file } : {});
  }

  async send(text: string, extras: Extras = {}): Promise<void> {
    this.error = '';
    this.busy = true;
    // Stop is offered from the key press on: one pressed while the chats are still being read or the
    // web is searched ends this question as stopped before its first text.
    const controller = new AbortController();
    this.#abort = controller;
    await this.ready;
    const now = Date.now();
    const user: ChatMessage = { id: newMessageId(now), role: 'user', content: text, ts: now };
    if (extras.screenshot) {
      user.imageBase64 = extras.screenshot.base64;
      user.imageCaption = extras.screenshot.caption;
    }
    if (extras.file) {
      const { caption, imageDataUrl, textSnippet, info } = extras.file;
      user.attachmentCaption = caption;
      if (imageDataUrl !== undefined) user.attachmentImageDataUrl = imageDataUrl;
      if (textSnippet !== undefined) user.attachmentTextSnippet = textSnippet;
      user.attachmentPath = info.path;
    }
    let answer: ChatMessage | null = null;
    try {
      // A question about the screen is about the screen, not about the web.
      if (text !== '' && !extras.screenshot && !controller.signal.aborted) {
        try {
          const found = await enrich(text);
          if (found && !controller.signal.aborted) Object.assign(user, found);
        } catch {
          // The message goes out as typed.
        }
      }
      // The key press has done its share (the field emptied, the question looked at): the question
      // is drawn in a task of its own.
      await nextTask();
      const live = $state<ChatMessage>({ id: newMessageId(), role: 'assistant', content: '', ts: Date.now() + 1, streaming: true });
      answer = live;
      this.#live = live;
      this.messages = [...this.messages, user, live];
      // The list this question belongs to, should another chat be opened before the request is made.
      const conversation = this.messages;
      const chatId = this.chatId;
      this.changed();
      // Storing the chat and preparing the request each go over the whole conversation, so each gets
      // a task of its own rather than a long message holding the page for the sum of them and its
      // drawing; and the first waits until the question is on screen, which a long chat's tasks
      // queued before the frame would otherwise hold back (bench/long_use.sh).
      await afterPaint();
      // Stored before it goes out: the panel may be quit before the answer is over.
      void this.saveNow();
      await nextTask();
      const request = buildRequestMessages(conversation.slice(0, -1));
      // Named under the answer: earlier pictures can send a plain question to the vision model.
      live.model = chooseModel(request, readConfig(), this.pickedModel).model;
      let outcome: Parameters<typeof finishedContent>[1];
      let errorMessage = '';
      let result: Awaited<ReturnType<typeof streamChat>> | null = null;
      try {
        result = await this.#deps.stream({
          messages: request,
          model: this.pickedModel,
          signal: controller.signal,
          // Drawn as it comes; written on its own (this one record, not the chat) as it grows.
          onDelta: (piece) => {
            live.content += piece;
            this.#streamed(chatId, live);
          },
        });
        outcome = result.outcome;
        live.model = result.model;
        if (result.outcome === 'cut') errorMessage = EARLY_CLOSE;
        // A stop before the first byte proves nothing about the server.
        if (outcome !== 'cancelled') this.#deps.onAnswered?.();
      } catch (e) {
        if (e instanceof StreamCutError) {
          // What arrived stays, with the reason under it; the error line says what happened.
          outcome = 'cut';
          errorMessage = e.reason;
          this.error = e.message;
        } else {
          outcome = 'error';
          errorMessage = e instanceof LLMError ? e.message : T.unexpected(errorText(e));
        }
        if (e instanceof ConnectionError) this.#deps.onUnreachable?.();
      }
      if (this.#streamSave) clearTimeout(this.#streamSave);
      this.#streamSave = null;
      this.#streamTarget = null;
      live.streaming = false;
      live.content = finishedContent(live.content, outcome, errorMessage);
      if (result && outcome !== 'cancelled' && result.routing) {
        live.routing = result.routing;
        if (result.routingMode) live.routingMode = result.routingMode;
      }
      this.#settle(live, chatId);
      // Stored at once rather than after the quiet period, for the same reason.
      void this.saveNow();
    } catch (e) {
      const message = e instanceof LLMError ? e.message : T.unexpected(errorText(e));
      this.error = message;
      if (answer) {
        answer.content = `⚠ ${message}`;
        answer.streaming = false;
        this.#settle(answer, this.chatId);
      }
    } finally {
      this.#abort = null;
      this.busy = false;
    }
  }
}

/**
 * A chat saved while its answer was arriving (the panel quit or was killed mid-stream) reopens with
 * that answer cut where it was stored: no stream can still be feeding it, and a caret that never goes
 * away would say otherwise.
 */
/** A message as data, out of its reactive wrapper. */
function plain(message: ChatMessage): ChatMessage {
  return $state.snapshot(message) as ChatMessage;
}

export function interruptedAnswerEnded(message: ChatMessage): ChatMessage {
  if (message.streaming !== true) return message;
  return { ...message, streaming: false, content: finishedContent(message.content, 'cut', PANEL_CLOSED) };
}
