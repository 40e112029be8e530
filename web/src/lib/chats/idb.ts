// Promises over the page's IndexedDB: a request's result, a transaction's end, the database itself.
// Errors come out as StoreError carrying the text the user is shown.

export class StoreError extends Error {
  override name = 'StoreError';
}

/** The text of whatever a failed request or transaction carried. */
export function storeErrorText(error: unknown): string {
  if (error instanceof DOMException || error instanceof Error) {
    const message = error.message.trim();
    return message !== '' ? message : error.name;
  }
  return String(error);
}

function failure(error: unknown, fallback: string): StoreError {
  return new StoreError(error ? storeErrorText(error) : fallback);
}

export function requested<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(failure(request.error, 'request failed'));
  });
}

/**
 * Resolves once the transaction has committed; rejects when it aborts, with the reason of the request
 * that made it abort when there was one (a full disk reaches the page as the failed put).
 */
export function committed(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    let first: unknown = null;
    tx.oncomplete = () => resolve();
    tx.onerror = (event) => {
      first ??= (event.target as IDBRequest | null)?.error ?? null;
    };
    tx.onabort = () => reject(failure(tx.error ?? first, 'transaction aborted'));
  });
}

export function openDatabase(
  factory: IDBFactory,
  name: string,
  version: number,
  upgrade: (db: IDBDatabase) => void,
): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(name, version);
    } catch (e) {
      reject(failure(e, 'open failed'));
      return;
    }
    request.onupgradeneeded = () => upgrade(request.result);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(failure(request.error, 'open failed'));
    request.onblocked = () => reject(new StoreError('database blocked'));
  });
}
