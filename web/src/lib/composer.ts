// Rules of the chat composer's extra controls that need no screen: the
// /describe command, the captions of screenshots and what a paste carries.

import { readClipboardImage } from './commands';

export const DESCRIBE_PROMPT = 'Опиши, что сейчас на экране. Если есть текст или код — распознай ключевое.';
export const PASTED_CAPTION = 'Изображение из буфера';

const KB = (bytes: number) => Math.round(bytes / 1024);

/** Under a screenshot attached with the 📸 button. */
export function shotCaption(bytes: number, path: string): string {
  return `${KB(bytes)} КБ · сохранено в ${path}`;
}

/** Under the screenshot that a describe-screen request sends. */
export function describeCaption(bytes: number, path: string): string {
  return `Скриншот основного монитора · ${KB(bytes)} КБ · ${path}`;
}

/**
 * The prompt of a /describe command, '' for the bare command, or null when the
 * text is not the command (a word that merely starts with it is ordinary text).
 */
export function describeCommand(trimmed: string): string | null {
  if (trimmed === '/describe') return '';
  if (!trimmed.startsWith('/describe ')) return null;
  return trimmed.slice('/describe '.length).trim();
}

const PASTABLE = ['image/png', 'image/jpeg', 'image/jpg', 'image/webp', 'image/gif'];

/** The first clipboard item that is an image file the vision model can take, if any. */
export function pastedImageFile(items: ArrayLike<DataTransferItem> | null | undefined): File | null {
  if (!items) return null;
  for (let i = 0; i < items.length; i++) {
    const item = items[i]!;
    if (item.kind !== 'file' || !PASTABLE.includes(item.type)) continue;
    const file = item.getAsFile();
    if (file) return file;
  }
  return null;
}

/**
 * WebKitGTK shows a paste event none of the clipboard's contents, so there the shell reads the
 * clipboard's picture. A paste whose contents the page can see (a browser's) has no picture when
 * it got this far.
 */
export async function clipboardImageFromShell(
  data: DataTransfer | null | undefined,
  read: () => Promise<string | null> = readClipboardImage,
): Promise<string | null> {
  if (data && data.types.length > 0) return null;
  return read();
}

/** Reads a file as a data URL without holding up the page (the browser does the encoding). */
export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}
