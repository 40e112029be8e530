// Recording in the desktop program's backend, for web views that cannot
// record audio themselves (WebKitGTK here): the voice_* commands, and the
// "voice-level" and "voice-error" events.

import { listen } from '../bridge';
import { voiceDestroy, voiceStart, voiceStop } from '../commands';
import { VoiceRecorderStartError, type Capture, type RecordingEngine } from './recorder';

/** The backend's start failures: "no microphone: …" or what else broke. */
export function backendStartError(reason: unknown): VoiceRecorderStartError {
  const text = reason instanceof Error ? reason.message : String(reason);
  return text.startsWith('no microphone')
    ? new VoiceRecorderStartError('no-microphone', 'No microphone found on this device')
    : new VoiceRecorderStartError('recording-failed', text);
}

function blobOf(base64: string, type: string): Blob {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], { type: type || 'audio/webm' });
}

const FRESH = { replay: false };

export const backendEngine: RecordingEngine = {
  async acquire(): Promise<Capture> {
    let level = 0;
    let onerror: ((error: Error) => void) | null = null;
    const stops = [
      listen('voice-level', (payload) => {
        level = typeof payload === 'number' && Number.isFinite(payload) ? Math.min(1, Math.max(0, payload)) : 0;
      }, FRESH),
      listen('voice-error', (payload) => {
        level = 0;
        onerror?.(new Error(typeof payload === 'string' ? payload : 'Voice recording failed.'));
      }, FRESH),
    ];
    const unlisten = () => stops.splice(0).forEach((stop) => stop());
    let recording: number;
    try {
      recording = await voiceStart();
    } catch (e) {
      unlisten();
      throw backendStartError(e);
    }
    let released = false;
    return {
      level: () => level,
      begin(callback) {
        onerror = callback;
      },
      async finish() {
        const result = await voiceStop({ recording });
        if (!result) throw new Error('no recording');
        return blobOf(result.base64, result.mime_type);
      },
      release() {
        if (released) return;
        released = true;
        unlisten();
        voiceDestroy({ recording }).catch(() => {});
      },
    };
  },
};
