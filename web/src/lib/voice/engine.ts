// Which engine records here: the page's own when it can encode one of the
// listed formats, else the desktop program's backend; none without either.

import { inProgram } from '../bridge';
import { backendEngine } from './backend-engine';
import { browserEngine, pickFormat } from './browser-engine';
import type { RecordingEngine } from './recorder';

export function defaultEngine(win: Window = window): RecordingEngine | null {
  const Recorder = (win as Window & { MediaRecorder?: typeof MediaRecorder }).MediaRecorder;
  const encodesHere = Recorder !== undefined && pickFormat((t) => Recorder.isTypeSupported(t)) !== undefined;
  if (!encodesHere && inProgram()) return backendEngine;
  const devices = win.navigator.mediaDevices;
  return devices && typeof devices.getUserMedia === 'function' ? browserEngine(devices) : null;
}
