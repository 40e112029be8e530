// The `FilePreview` of a file: its kind by extension, the formatted size, and
// what the preview pane (and the chat's attachment box) shows for it.

import { errorText } from './bridge';
import { readImageDataUrl, readTextFile } from './commands';
import type { FileEntry } from './types';

export type FileKind = 'image' | 'video' | 'audio' | 'pdf' | 'text' | 'binary';

export interface FilePreview {
  info: FileEntry;
  kind: FileKind;
  textSnippet?: string;
  imageDataUrl?: string;
  caption: string;
}

const KINDS: Record<Exclude<FileKind, 'binary'>, readonly string[]> = {
  image: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg'],
  video: ['mp4', 'mov', 'mkv', 'avi', 'webm'],
  audio: ['mp3', 'wav', 'ogg', 'flac', 'm4a'],
  pdf: ['pdf'],
  text: (
    'txt md log csv tsv rtf json jsonc json5 yaml yml toml ini conf cfg xml html htm css scss sass less ' +
    'js jsx mjs cjs ts tsx mts cts rs py rb go java kt swift c h cpp hpp cc sh bash zsh ps1 bat cmd sql ' +
    'graphql gql env gitignore gitattributes editorconfig lock svelte vue'
  ).split(' '),
};

export const PREVIEW_TEXT = {
  video: '🎬 Видео — превью недоступно (v4 MVP)',
  audio: '🎵 Аудио — превью недоступно (v4 MVP)',
} as const;

export const SNIPPET_LIMIT = 5000;

export function fileKind(name: string): FileKind {
  const dot = name.lastIndexOf('.');
  if (dot < 0) return 'binary';
  const ext = name.slice(dot + 1).toLowerCase();
  for (const [kind, extensions] of Object.entries(KINDS)) {
    if (extensions.includes(ext)) return kind as FileKind;
  }
  return 'binary';
}

/** Icons of the browser's rows. */
export function entryIcon(entry: FileEntry): string {
  if (entry.is_dir) return '📁';
  return { image: '🖼️', video: '🎬', audio: '🎵', pdf: '📕', text: '📄', binary: '📦' }[fileKind(entry.name)];
}

const CAPTION_ICONS: Record<FileKind, string> = {
  image: '🖼️',
  text: '📄',
  video: '🎬',
  audio: '🎵',
  pdf: '📕',
  binary: '📎',
};

const UNITS = ['Б', 'КБ', 'МБ', 'ГБ', 'ТБ'];

export function formatSize(bytes: number): string {
  if (bytes <= 0) return '0 Б';
  const unit = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), UNITS.length - 1);
  const value = bytes / 1024 ** unit;
  const digits = value < 10 && unit > 0 ? 1 : 0;
  return `${value.toFixed(digits)} ${UNITS[unit]}`;
}

// Made when first used: building a date format loads the locale's data, which the chat screen (that
// imports this module for its attachments) would otherwise pay for before its first frame.
let timeFormat: Intl.DateTimeFormat | undefined;

export function formatModified(ms: number | null): string {
  if (ms === null) return '—';
  timeFormat ??= new Intl.DateTimeFormat('ru-RU', {
    day: '2-digit',
    month: '2-digit',
    year: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
  });
  return timeFormat.format(new Date(ms));
}

/** At most the first 5000 characters (code points), with a note of the whole length. */
export function snippet(content: string): string {
  const chars = Array.from(content);
  if (chars.length <= SNIPPET_LIMIT) return content;
  return `${chars.slice(0, SNIPPET_LIMIT).join('')}\n\n…[обрезано, всего ${chars.length} символов]`;
}

export function caption(info: FileEntry, kind: FileKind): string {
  const head = `${CAPTION_ICONS[kind]} ${info.name}`;
  return info.is_dir ? head : `${head} · ${formatSize(info.size)}`;
}

export interface PreviewCommands {
  readText(path: string): Promise<{ content: string } | null>;
  readImage(path: string): Promise<string | null>;
}

/** The backend's file tools: what the file browser and the chat's attach button read with. */
export const SHELL_PREVIEW: PreviewCommands = {
  readText: (path) => readTextFile({ path }),
  readImage: (path) => readImageDataUrl({ path }),
};

/** Reads what the kind calls for: the text of a text file, the bytes of an image. */
export async function preparePreview(info: FileEntry, commands: PreviewCommands): Promise<FilePreview> {
  const kind = info.is_dir ? 'binary' : fileKind(info.name);
  const preview: FilePreview = { info, kind, caption: caption(info, kind) };
  if (kind === 'text') {
    try {
      const file = await commands.readText(info.path);
      preview.textSnippet = snippet(file?.content ?? '');
    } catch (reason) {
      preview.textSnippet = `⚠ не удалось прочитать: ${errorText(reason)}`;
    }
  } else if (kind === 'image') {
    try {
      preview.imageDataUrl = (await commands.readImage(info.path)) ?? undefined;
    } catch {
      // Shown as metadata only.
    }
  }
  return preview;
}
