// Pictures travel through the page as base64 text (that is what the model server is sent and what an
// <img> shows), but are stored as Blobs: binary, a third smaller, and kept out of the record's text.

export function blobOfBase64(base64: string, type: string): Blob {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return new Blob([bytes], { type });
}

export async function base64OfBlob(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = '';
  // In slices: one call with millions of arguments overflows the stack.
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

const DATA_URL = /^data:([^;,]*)(;base64)?,/;

/** A data URL as a Blob of its type, or null when it is not a base64 data URL. */
export function blobOfDataUrl(url: string): Blob | null {
  const head = DATA_URL.exec(url);
  if (!head || !head[2]) return null;
  try {
    return blobOfBase64(url.slice(head[0].length), head[1] ?? '');
  } catch {
    return null;
  }
}

export async function dataUrlOfBlob(blob: Blob): Promise<string> {
  return `data:${blob.type};base64,${await base64OfBlob(blob)}`;
}
