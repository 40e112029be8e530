import { describe, expect, it } from 'vitest';
import { backendStartError } from './backend-engine';
import { pickFormat, startErrorOf } from './browser-engine';
import { appendToComposer, barScale, elapsedText, errorMessage } from './button';
import {
  DESTROYED,
  DESTROYED_DURING_START,
  NOT_RECORDING,
  VoiceRecorder,
  VoiceRecorderStartError,
  type Capture,
  type RecorderState,
  type RecordingEngine,
} from './recorder';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** An engine whose microphone, encoder and meter the test drives by hand. */
function fakeEngine(options: { refuse?: unknown; beginThrows?: string } = {}) {
  const opened = deferred<Capture>();
  const finished = deferred<Blob>();
  const log: string[] = [];
  let encoderError: ((e: Error) => void) | null = null;
  let level = 0.5;
  const capture: Capture = {
    level: () => level,
    begin(onerror) {
      if (options.beginThrows) throw new Error(options.beginThrows);
      encoderError = onerror;
      log.push('begin');
    },
    finish() {
      log.push('finish');
      return finished.promise;
    },
    release() {
      log.push('release');
    },
  };
  const engine: RecordingEngine = {
    acquire() {
      log.push('acquire');
      if (options.refuse) return Promise.reject(options.refuse);
      return opened.promise;
    },
  };
  return {
    engine,
    log,
    open: () => opened.resolve(capture),
    finish: (blob = new Blob(['x'], { type: 'audio/webm' })) => finished.resolve(blob),
    failEncoder: (message: string) => encoderError?.(new Error(message)),
    setLevel: (l: number) => (level = l),
  };
}

/** Frames run when the test says so. */
function manualFrames() {
  let pending: Array<() => void> = [];
  return {
    schedule: (cb: () => void) => {
      pending.push(cb);
      return () => (pending = pending.filter((p) => p !== cb));
    },
    run() {
      const now = pending;
      pending = [];
      now.forEach((cb) => cb());
    },
    get count() {
      return pending.length;
    },
  };
}

function record(engine: RecordingEngine | null) {
  const states: RecorderState[] = [];
  const levels: number[] = [];
  const errors: Error[] = [];
  const frames = manualFrames();
  const recorder = new VoiceRecorder(
    engine,
    { onstate: (s) => states.push(s), onlevel: (l) => levels.push(l), onerror: (e) => errors.push(e) },
    frames.schedule,
  );
  return { recorder, states, levels, errors, frames };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('VoiceRecorder', () => {
  it('records, reports the level once a frame, and stops with one block', async () => {
    const fake = fakeEngine();
    const { recorder, states, levels, frames } = record(fake.engine);
    const started = recorder.start();
    fake.open();
    await started;
    expect(states).toEqual(['recording']);
    frames.run();
    fake.setLevel(0.8);
    frames.run();
    expect(levels).toEqual([0.5, 0.8]);

    const stopped = recorder.stop();
    expect(recorder.state).toBe('stopping');
    fake.finish(new Blob(['abc'], { type: 'audio/webm;codecs=opus' }));
    const blob = await stopped;
    expect(blob.type).toBe('audio/webm;codecs=opus');
    expect(states).toEqual(['recording', 'stopping', 'idle']);
    expect(fake.log).toEqual(['acquire', 'begin', 'finish', 'release']);
    expect(frames.count).toBe(0);
  });

  it.each([
    ['no engine here', null, 'not-supported', 'getUserMedia is not available in this environment'],
    [
      'the engine refuses with a code',
      fakeEngine({ refuse: new VoiceRecorderStartError('permission-denied', 'Microphone permission denied') }).engine,
      'permission-denied',
      'Microphone permission denied',
    ],
    ['the engine fails otherwise', fakeEngine({ refuse: new Error('device busy') }).engine, 'recording-failed', 'device busy'],
  ])('start fails when %s', async (_, engine, code, message) => {
    const { recorder, states, errors } = record(engine);
    await expect(recorder.start()).rejects.toMatchObject({ code, message });
    expect(states).toEqual(['error']);
    expect(errors).toHaveLength(1);
  });

  it('an encoder that cannot start releases the microphone and fails with recording-failed', async () => {
    const fake = fakeEngine({ beginThrows: 'NotSupportedError: unsupported' });
    const { recorder, states } = record(fake.engine);
    const started = recorder.start();
    fake.open();
    await expect(started).rejects.toMatchObject({ code: 'recording-failed', message: 'NotSupportedError: unsupported' });
    expect(fake.log).toEqual(['acquire', 'release']);
    expect(states).toEqual(['error']);
  });

  it('destroyed while the microphone is awaited: the late capture is released and nothing is reported', async () => {
    const fake = fakeEngine();
    const { recorder, states, errors } = record(fake.engine);
    const started = recorder.start();
    recorder.destroy();
    fake.open();
    await expect(started).rejects.toThrow(DESTROYED_DURING_START);
    expect(fake.log).toEqual(['acquire', 'release']);
    expect(errors).toEqual([]);
    expect(states).toEqual(['idle']);
    await expect(recorder.start()).rejects.toThrow(DESTROYED);
  });

  it('an encoder error ends the recording, fails a pending stop and stays in error', async () => {
    const fake = fakeEngine();
    const { recorder, states, errors, frames } = record(fake.engine);
    const started = recorder.start();
    fake.open();
    await started;
    const stopped = recorder.stop();
    fake.failEncoder('disk full');
    await expect(stopped).rejects.toThrow('disk full');
    expect(states).toEqual(['recording', 'stopping', 'error']);
    expect(errors.map((e) => e.message)).toEqual(['disk full']);
    expect(frames.count).toBe(0);
    recorder.destroy();
    expect(recorder.state).toBe('error');
  });

  it('destroy fails a pending stop, releases once, and may be called again', async () => {
    const fake = fakeEngine();
    const { recorder, states } = record(fake.engine);
    const started = recorder.start();
    fake.open();
    await started;
    const stopped = recorder.stop();
    recorder.destroy();
    recorder.destroy();
    await expect(stopped).rejects.toThrow(DESTROYED);
    fake.finish();
    await flush();
    expect(states).toEqual(['recording', 'stopping', 'idle']);
    expect(fake.log.filter((l) => l === 'release')).toHaveLength(1);
  });

  it('stop when not recording is refused; a second start while recording does nothing', async () => {
    const fake = fakeEngine();
    const { recorder } = record(fake.engine);
    await expect(recorder.stop()).rejects.toThrow(NOT_RECORDING);
    const started = recorder.start();
    fake.open();
    await started;
    await recorder.start();
    expect(fake.log).toEqual(['acquire', 'begin']);
  });
});

describe('engines and the button rules', () => {
  it('picks the first listed format the platform takes, or none', () => {
    expect(pickFormat((t) => t === 'audio/ogg' || t === 'audio/mp4')).toBe('audio/ogg');
    expect(pickFormat(() => false)).toBeUndefined();
    expect(
      pickFormat(() => {
        throw new Error('no');
      }),
    ).toBeUndefined();
  });

  it.each([
    ['NotAllowedError', 'permission-denied'],
    ['SecurityError', 'permission-denied'],
    ['NotFoundError', 'no-microphone'],
    ['OverconstrainedError', 'no-microphone'],
    ['AbortError', 'recording-failed'],
  ])('getUserMedia refusing with %s means %s', (name, code) => {
    expect(startErrorOf(new DOMException('x', name)).code).toBe(code);
  });

  it('reads the backend start failures', () => {
    expect(backendStartError(new Error('no microphone: Could not open audio device')).code).toBe('no-microphone');
    expect(backendStartError(new Error('pipeline: no element "opusenc"'))).toMatchObject({
      code: 'recording-failed',
      message: 'pipeline: no element "opusenc"',
    });
  });

  it.each([
    [new VoiceRecorderStartError('permission-denied', 'x'), 'Microphone permission denied.'],
    [new VoiceRecorderStartError('no-microphone', 'x'), 'No microphone found.'],
    [new VoiceRecorderStartError('not-supported', 'x'), 'Voice input is not supported in this environment.'],
    [new VoiceRecorderStartError('recording-failed', 'device busy'), 'device busy'],
    [new Error(''), 'Voice recording failed.'],
  ])('shows %s as %j', (error, text) => {
    expect(errorMessage(error)).toBe(text);
  });

  it('formats the elapsed time, scales the bars and appends to the composer', () => {
    expect([7_000, 65_000, 85_900, 0].map(elapsedText)).toEqual(['0:07', '1:05', '1:25', '0:00']);
    expect([-1, 0, 0.5, 2, NaN].map((l) => Math.round(barScale(l) * 100) / 100)).toEqual([0.2, 0.2, 0.6, 1, 0.2]);
    expect(appendToComposer('привет', '[m]')).toBe('привет [m]');
    expect(appendToComposer('', '[m]')).toBe('[m]');
  });
});
