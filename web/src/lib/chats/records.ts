// A chat message as the store keeps it: the message itself, keyed by its chat and its id, with its
// pictures as Blobs in place of their text.

import type { ChatMessage } from '../llm/messages';
import { base64OfBlob, blobOfBase64, blobOfDataUrl, dataUrlOfBlob } from './pictures';

export interface MessageRecord extends Omit<ChatMessage, 'imageBase64' | 'attachmentImageDataUrl'> {
  chatId: string;
  /** The screenshot (imageBase64), as a PNG. */
  image?: Blob;
  /** The attached or pasted image (attachmentImageDataUrl), of its own type. */
  attachmentImage?: Blob;
  // Text that would not convert (not base64) is kept as it came.
  imageBase64?: string;
  attachmentImageDataUrl?: string;
}

export function recordOf(chatId: string, message: ChatMessage): MessageRecord {
  const { imageBase64, attachmentImageDataUrl, ...rest } = message;
  const record: MessageRecord = { ...rest, chatId };
  if (imageBase64 !== undefined) {
    try {
      record.image = blobOfBase64(imageBase64, 'image/png');
    } catch {
      record.imageBase64 = imageBase64;
    }
  }
  if (attachmentImageDataUrl !== undefined) {
    const blob = blobOfDataUrl(attachmentImageDataUrl);
    if (blob) record.attachmentImage = blob;
    else record.attachmentImageDataUrl = attachmentImageDataUrl;
  }
  return record;
}

export async function messageOf(record: MessageRecord): Promise<ChatMessage> {
  const { chatId: _chat, image, attachmentImage, ...rest } = record;
  const message: ChatMessage = { ...rest };
  if (image) message.imageBase64 = await base64OfBlob(image);
  if (attachmentImage) message.attachmentImageDataUrl = await dataUrlOfBlob(attachmentImage);
  return message;
}

/** Same fields, same values: a message the store holds already need not be written again. */
export function sameMessage(a: ChatMessage, b: ChatMessage): boolean {
  const keys = Object.keys(a) as (keyof ChatMessage)[];
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => {
    const x = a[k];
    const y = b[k];
    if (x === y) return true;
    return typeof x === 'object' && typeof y === 'object' && JSON.stringify(x) === JSON.stringify(y);
  });
}
