// Recording with the page's own facilities: the microphone stream, an
// analyser for the level, and MediaRecorder for the encoding.

import { VoiceRecorderStartError, type Capture, type RecordingEngine } from './recorder';

export const VOICE_FORMATS = [
  'audio/webm;codecs=opus',
  'audio/webm',
  'audio/ogg;codecs=opus',
  'audio/ogg',
  'audio/mp4',
] as const;

/** The first listed format the platform can record, or undefined for its own default. */
export function pickFormat(isTypeSupported: (type: string) => boolean): string | undefined {
  return VOICE_FORMATS.find((type) => {
    try {
      return isTypeSupported(type);
    } catch {
      return false;
    }
  });
}

/** What getUserMedia's refusal means for the user. */
export function startErrorOf(error: unknown): VoiceRecorderStartError {
  const name = error instanceof Error || error instanceof DOMException ? error.name : '';
  if (name === 'NotAllowedError' || name === 'SecurityError' || name === 'PermissionDeniedError') {
    return new VoiceRecorderStartError('permission-denied', 'Microphone permission denied');
  }
  if (name === 'NotFoundError' || name === 'OverconstrainedError' || name === 'DevicesNotFoundError') {
    return new VoiceRecorderStartError('no-microphone', 'No microphone found on this device');
  }
  return new VoiceRecorderStartError('recording-failed', error instanceof Error ? error.message : String(error));
}

interface Meter {
  level(): number;
  close(): void;
}

const SILENT: Meter = { level: () => 0, close: () => {} };

function meterOn(stream: MediaStream): Meter {
  try {
    const context = new AudioContext();
    const analyser = context.createAnalyser();
    analyser.fftSize = 64;
    context.createMediaStreamSource(stream).connect(analyser);
    const bins = new Uint8Array(analyser.frequencyBinCount);
    let open = true;
    const close = () => {
      if (!open) return;
      open = false;
      context.close().catch(() => {});
    };
    // A track that ends (the microphone unplugged) leaves the meter at 0.
    for (const track of stream.getTracks()) track.addEventListener('ended', close);
    return {
      level() {
        if (!open) return 0;
        analyser.getByteFrequencyData(bins);
        return Math.max(0, ...bins) / 255;
      },
      close,
    };
  } catch {
    return SILENT;
  }
}

export function browserEngine(devices: MediaDevices): RecordingEngine {
  return {
    async acquire(): Promise<Capture> {
      let stream: MediaStream;
      try {
        stream = await devices.getUserMedia({ audio: { echoCancellation: true, noiseSuppression: true } });
      } catch (e) {
        throw startErrorOf(e);
      }
      const meter = meterOn(stream);
      let encoder: MediaRecorder | null = null;
      const chunks: Blob[] = [];
      const release = () => {
        if (encoder && encoder.state !== 'inactive') {
          try {
            encoder.stop();
          } catch {
            // Already stopping.
          }
        }
        meter.close();
        for (const track of stream.getTracks()) track.stop();
      };
      return {
        level: () => meter.level(),
        begin(onerror) {
          const mimeType = pickFormat((t) => MediaRecorder.isTypeSupported(t));
          encoder = new MediaRecorder(stream, mimeType ? { mimeType } : undefined);
          encoder.addEventListener('dataavailable', (e) => {
            if (e.data.size > 0) chunks.push(e.data);
          });
          encoder.addEventListener('error', (e) => {
            const error = (e as Event & { error?: unknown }).error;
            onerror(error instanceof Error ? error : new Error('MediaRecorder error'));
          });
          encoder.start();
        },
        finish() {
          const running = encoder;
          if (!running) return Promise.reject(new Error('not started'));
          return new Promise<Blob>((resolve) => {
            running.addEventListener(
              'stop',
              () => {
                const blob = new Blob(chunks.splice(0), { type: running.mimeType || 'audio/webm' });
                resolve(blob);
              },
              { once: true },
            );
            running.stop();
          });
        },
        release,
      };
    },
  };
}
