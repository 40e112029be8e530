// The voice button's rules that need no component: the marker it inserts,
// the elapsed time, the meter's bar scale and the message for an error.

import { VoiceRecorderStartError } from './recorder';

export const VOICE_MARKER = '[voice memo recorded, transcript pending]';
export const ELAPSED_TICK_MS = 250;
export const MESSAGE_MS = 4000;
export const BAR_DELAYS_S = [0, 0.1, 0.2, 0.3, 0.4];

/** m:ss, as 0:07 or 1:25. */
export function elapsedText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

export function barScale(level: number): number {
  const clamped = Number.isFinite(level) ? Math.min(1, Math.max(0, level)) : 0;
  return 0.2 + 0.8 * clamped;
}

export function errorMessage(error: Error): string {
  if (error instanceof VoiceRecorderStartError) {
    switch (error.code) {
      case 'permission-denied':
        return 'Microphone permission denied.';
      case 'no-microphone':
        return 'No microphone found.';
      case 'not-supported':
        return 'Voice input is not supported in this environment.';
    }
  }
  return error.message || 'Voice recording failed.';
}

/** The composer after a memo: the text, a space and the inserted text, or the inserted text alone. */
export function appendToComposer(text: string, inserted: string): string {
  return text === '' ? inserted : `${text} ${inserted}`;
}
