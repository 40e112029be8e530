// The voice memo recorder: its states, start, stop and destroy, and the level
// loop, over an engine that owns the microphone, the encoder and the meter.

export type RecorderState = 'idle' | 'recording' | 'stopping' | 'error';
export type VoiceErrorCode = 'not-supported' | 'permission-denied' | 'no-microphone' | 'recording-failed';

export class VoiceRecorderStartError extends Error {
  override name = 'VoiceRecorderStartError';
  constructor(
    readonly code: VoiceErrorCode,
    message: string,
  ) {
    super(message);
  }
}

export const DESTROYED = 'VoiceRecorder: destroyed';
export const DESTROYED_DURING_START = 'VoiceRecorder: destroyed during start';
export const NOT_RECORDING = 'VoiceRecorder: not recording';

/** The microphone opened with its meter; nothing is encoded until begin(). */
export interface Capture {
  /** The loudness now, 0..1; 0 once the meter is gone. */
  level(): number;
  /** Starts the encoder; throws when it cannot. `onerror` hears a later encoder failure. */
  begin(onerror: (error: Error) => void): void;
  /** Stops the encoder and gives everything it made as one block. */
  finish(): Promise<Blob>;
  /** Lets go of the encoder, the meter and the microphone; safe to call more than once. */
  release(): void;
}

export interface RecordingEngine {
  /** Opens the microphone; rejects with VoiceRecorderStartError. */
  acquire(): Promise<Capture>;
}

export interface RecorderCallbacks {
  onstate?: (state: RecorderState) => void;
  onlevel?: (level: number) => void;
  onerror?: (error: Error) => void;
}

export type FrameScheduler = (callback: () => void) => () => void;

const animationFrames: FrameScheduler = (callback) => {
  const id = requestAnimationFrame(callback);
  return () => cancelAnimationFrame(id);
};

export class VoiceRecorder {
  #state: RecorderState = 'idle';
  #capture: Capture | null = null;
  #destroyed = false;
  #pendingStop: { resolve: (b: Blob) => void; reject: (e: Error) => void } | null = null;
  #stopLoop: (() => void) | null = null;

  constructor(
    private readonly engine: RecordingEngine | null,
    private readonly callbacks: RecorderCallbacks = {},
    private readonly frames: FrameScheduler = animationFrames,
  ) {}

  get state(): RecorderState {
    return this.#state;
  }

  async start(): Promise<void> {
    if (this.#destroyed) throw new Error(DESTROYED);
    if (this.#state === 'recording' || this.#state === 'stopping') return;
    if (!this.engine) {
      throw this.#fail(new VoiceRecorderStartError('not-supported', 'getUserMedia is not available in this environment'));
    }
    let capture: Capture;
    try {
      capture = await this.engine.acquire();
    } catch (e) {
      if (this.#destroyed) throw new Error(DESTROYED_DURING_START);
      throw this.#fail(
        e instanceof VoiceRecorderStartError
          ? e
          : new VoiceRecorderStartError('recording-failed', e instanceof Error ? e.message : String(e)),
      );
    }
    if (this.#destroyed) {
      capture.release();
      throw new Error(DESTROYED_DURING_START);
    }
    try {
      capture.begin((error) => this.#encoderFailed(error));
    } catch (e) {
      capture.release();
      throw this.#fail(new VoiceRecorderStartError('recording-failed', e instanceof Error ? e.message : String(e)));
    }
    this.#capture = capture;
    this.#setState('recording');
    this.#loop();
  }

  stop(): Promise<Blob> {
    const capture = this.#capture;
    if (this.#state !== 'recording' || !capture) return Promise.reject(new Error(NOT_RECORDING));
    this.#setState('stopping');
    return new Promise<Blob>((resolve, reject) => {
      this.#pendingStop = { resolve, reject };
      capture.finish().then(
        (blob) => {
          if (this.#pendingStop?.resolve !== resolve) return;
          this.#pendingStop = null;
          this.#endLoop();
          capture.release();
          this.#capture = null;
          this.#setState('idle');
          resolve(blob);
        },
        (error: unknown) => this.#encoderFailed(error instanceof Error ? error : new Error(String(error))),
      );
    });
  }

  destroy(): void {
    if (this.#destroyed) return;
    this.#destroyed = true;
    this.#endLoop();
    this.#capture?.release();
    this.#capture = null;
    const pending = this.#pendingStop;
    this.#pendingStop = null;
    pending?.reject(new Error(DESTROYED));
    if (this.#state !== 'error') this.#setState('idle');
  }

  #setState(state: RecorderState): void {
    this.#state = state;
    this.callbacks.onstate?.(state);
  }

  #fail(error: Error): Error {
    this.#setState('error');
    this.callbacks.onerror?.(error);
    return error;
  }

  #encoderFailed(error: Error): void {
    if (this.#destroyed || !this.#capture) return;
    this.#endLoop();
    this.#capture.release();
    this.#capture = null;
    this.#fail(error);
    const pending = this.#pendingStop;
    this.#pendingStop = null;
    pending?.reject(error);
  }

  #loop(): void {
    const tick = () => {
      if (this.#state !== 'recording' || this.#destroyed || !this.#capture) return;
      this.callbacks.onlevel?.(this.#capture.level());
      this.#stopLoop = this.frames(tick);
    };
    this.#stopLoop = this.frames(tick);
  }

  #endLoop(): void {
    this.#stopLoop?.();
    this.#stopLoop = null;
  }
}
