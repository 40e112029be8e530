// The chat screen's state and what it does: sending, stopping, saving and the
// saved-chats list. The components only draw it and forward the user's input.

import { errorText } from '../../lib/bridge';
import { captureScreen, fileInfo, getAutostart, openFileDialog, setAutostart } from '../../lib/commands';
import { preparePreview, SHELL_PREVIEW, type FilePreview, type PreviewCommands } from '../../lib/file-preview';
import { DESCRIBE_PROMPT, describeCaption, describeCommand, PASTED_CAPTION, shotCaption } from '../../lib/composer';
import { chooseModel, ConnectionError, LLMError, readConfig, streamChat, type StreamOptions } from '../../lib/llm/client';
import { askVision, base64OfDataUrl, PASTED_PROMPT, serverRoot, VisionError, type VisionQuestion } from '../../lib/llm/vision';
import type { FileEntry, ScreenCapture } from '../../lib/types';
import { enrich } from '../../lib/llm/enrich';
import {
  autoTitle,
  buildRequestMessages,
  finishedContent,
  greeting,
  newMessageId,
  NEW_CHAT_TITLE,
  type ChatMessage,
} from '../../lib/llm/messages';
import {
  chatMessages,
  deleteChat,
  listChats,
  readRoutingPick,
  renameChat,
  saveChat,
  type ChatSummary,
} from '../../lib/storage';
import { T } from './texts';

export const SAVE_QUIET_MS = 400;

/** Lets the page handle input and draw before going on. */
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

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
}

/** What goes with a sent message besides its text. */
interface Extras {
  screenshot?: { base64: string; caption: string };
  file?: FilePreview;
}

export class ChatController {
  messages = $state<ChatMessage[]>([]);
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
  readonly lastRoutingPick = readRoutingPick();

  #abort: AbortController | null = null;
  #askAbort: AbortController | null = null;
  #saveTimer: ReturnType<typeof setTimeout> | null = null;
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
    };
    this.chats = listChats();
    const recent = this.chats[0];
    const stored = recent ? chatMessages(recent.id) : [];
    if (recent && stored.length > 0) this.#open(recent.id, recent.title, stored);
    else this.#startNew();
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
      this.messages.push({
        id: newMessageId(now),
        role: 'user',
        content: '',
        ts: now,
        imageBase64: shot.base64,
        imageCaption: shotCaption(shot.bytes, shot.path),
      });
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
        root: serverRoot(config.baseUrl),
        model: config.visionModel,
        prompt: text.trim() || PASTED_PROMPT,
        base64: base64OfDataUrl(image),
        signal: controller.signal,
      });
      // A describe-screen request that started meanwhile owns the end of the list.
      if (!this.busy) {
        this.error = '';
        const now = Date.now();
        this.messages.push(
          {
            id: newMessageId(now),
            role: 'user',
            content: text.trim(),
            ts: now,
            attachmentImageDataUrl: image,
            attachmentCaption: PASTED_CAPTION,
          },
          { id: newMessageId(now + 1), role: 'assistant', content: answer, ts: now + 1 },
        );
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
      this.saveNow();
    }, SAVE_QUIET_MS);
  }

  /** Saves the open chat at once (unload, switching, the end of an answer). */
  saveNow(): void {
    if (this.#saveTimer) {
      clearTimeout(this.#saveTimer);
      this.#saveTimer = null;
    }
    if (!this.messages.some((m) => m.role === 'user')) return;
    // A snapshot: the stored copy must not alias the live, still-growing answer.
    saveChat(this.chatId, this.title, $state.snapshot(this.messages) as ChatMessage[]);
    this.refreshList();
  }

  refreshList(): void {
    this.chats = listChats();
  }

  newChat(): void {
    this.saveNow();
    this.#startNew();
    this.refreshList();
  }

  selectChat(id: string): void {
    if (id === this.chatId) return;
    this.saveNow();
    const stored = chatMessages(id);
    if (stored.length === 0) return;
    const entry = this.chats.find((c) => c.id === id);
    this.#open(id, entry?.title ?? '', stored);
    this.refreshList();
  }

  removeChat(id: string): void {
    deleteChat(id);
    if (id === this.chatId) {
      if (this.#saveTimer) clearTimeout(this.#saveTimer);
      this.#saveTimer = null;
      this.#startNew();
    }
    this.refreshList();
  }

  rename(id: string, title: string): void {
    const clean = title.trim();
    if (clean === '') return;
    if (renameChat(id, clean) || id === this.chatId) {
      if (id === this.chatId) this.title = clean;
    }
    this.refreshList();
  }

  stop(): void {
    this.#abort?.abort();
  }

  /** The screen is going away: a running answer is stopped. */
  dispose(): void {
    this.#abort?.abort();
    this.#askAbort?.abort();
    this.attached = null;
    if (this.#saveTimer) clearTimeout(this.#saveTimer);
    this.#saveTimer = null;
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
      if (text !== '' && !extras.screenshot) {
        try {
          const found = await enrich(text);
          if (found) Object.assign(user, found);
        } catch {
          // The message goes out as typed.
        }
      }
      // The key press has done its share (the field emptied, the question looked at): the question
      // is drawn in a task of its own.
      await nextTask();
      this.messages.push(user, { id: newMessageId(), role: 'assistant', content: '', ts: Date.now() + 1, streaming: true });
      // The proxied entry, so that writes below reach the view.
      answer = this.messages[this.messages.length - 1]!;
      const live = answer;
      // The list this question belongs to, should another chat be opened before the request is made.
      const conversation = this.messages;
      this.changed();
      // Stop works from here on.
      const controller = new AbortController();
      this.#abort = controller;
      // Storing the chat and preparing the request each go over the whole conversation, so each gets
      // a task of its own rather than a long message holding the page for the sum of them and its
      // drawing.
      await nextTask();
      // Stored before it goes out: the panel may be quit before the answer is over.
      this.saveNow();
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
          // Drawn as it comes, stored when the answer is over: saving the whole history after every
          // fragment of a slow stream would stall the page for nothing.
          onDelta: (piece) => {
            live.content += piece;
          },
        });
        outcome = result.outcome;
        live.model = result.model;
        // A stop before the first byte proves nothing about the server.
        if (outcome !== 'cancelled') this.#deps.onAnswered?.();
      } catch (e) {
        outcome = 'error';
        errorMessage = e instanceof LLMError ? e.message : T.unexpected(errorText(e));
        if (e instanceof ConnectionError) this.#deps.onUnreachable?.();
      }
      live.streaming = false;
      live.content = finishedContent(live.content, outcome, errorMessage);
      if (result && outcome !== 'cancelled' && result.routing) {
        live.routing = result.routing;
        if (result.routingMode) live.routingMode = result.routingMode;
      }
      // Stored at once rather than after the quiet period, for the same reason.
      this.saveNow();
    } catch (e) {
      const message = e instanceof LLMError ? e.message : T.unexpected(errorText(e));
      this.error = message;
      if (answer) {
        answer.content = `⚠ ${message}`;
        answer.streaming = false;
      }
    } finally {
      this.#abort = null;
      this.busy = false;
    }
  }
}

/**
 * A chat saved while its answer was arriving (the panel quit mid-stream) reopens with that answer
 * finished as a stopped one: no stream can still be feeding it, and a caret that never goes away
 * would say otherwise.
 */
export function interruptedAnswerEnded(message: ChatMessage): ChatMessage {
  if (message.streaming !== true) return message;
  return { ...message, streaming: false, content: finishedContent(message.content, 'cancelled') };
}
