import { act, fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../../test/fakeShell';
import type { Capture, RecordingEngine } from '../../lib/voice/recorder';
import ChatScreen from './ChatScreen.svelte';
import VoiceButton from './VoiceButton.svelte';

const MARKER = '[voice memo recorded, transcript pending]';
const mic = () => screen.getByRole('button', { name: /voice recording/ });
const field = () => screen.getByRole('textbox') as HTMLInputElement;

// jsdom cannot record, so the chat screen takes the desktop program's path: the voice_* commands.
function startChat(voiceStart: () => unknown = () => 7) {
  const shell = installFakeShell({
    get_autostart: () => false,
    voice_start: voiceStart,
    voice_stop: () => ({ mime_type: 'audio/webm;codecs=opus', base64: 'GkXfow==', bytes: 4 }),
    voice_destroy: () => null,
  });
  render(ChatScreen, { props: { stream: () => new Promise(() => {}), fetchModels: async () => [] } });
  return shell;
}

describe('voice button in the chat composer', () => {
  it('records and, on the second click, appends the marker to the text with one space', async () => {
    const shell = startChat();
    await userEvent.type(field(), 'привет');
    await userEvent.click(mic());
    expect(mic()).toHaveAccessibleName('Stop voice recording');
    expect(mic()).toHaveAttribute('aria-pressed', 'true');
    expect(field()).toBeDisabled();
    expect(field()).toHaveAttribute('placeholder', '🎙 Говорите…');
    expect(screen.getByRole('meter', { name: 'Recording volume' })).toBeInTheDocument();

    await userEvent.click(mic());
    await vi.waitFor(() => expect(field()).toHaveValue(`привет ${MARKER}`));
    expect(field()).toBeEnabled();
    await vi.waitFor(() => expect(field()).toHaveFocus());
    expect(mic()).toHaveAccessibleName('Start voice recording');
    expect(shell.messages.filter((m) => m.command.startsWith('voice_'))).toEqual([
      { command: 'voice_start', args: {} },
      { command: 'voice_stop', args: { recording: 7 } },
      { command: 'voice_destroy', args: { recording: 7 } },
    ]);
  });

  it('Escape cancels without inserting and says so', async () => {
    const shell = startChat();
    await userEvent.click(mic());
    await userEvent.keyboard('{Escape}');
    expect(screen.getByRole('status', { name: '' })).toHaveTextContent('Recording cancelled.');
    expect(field()).toHaveValue('');
    expect(shell.commands()).toContain('voice_destroy');
    expect(shell.commands()).not.toContain('voice_stop');
  });

  it('lets go of the microphone when the page goes away mid-recording', async () => {
    const shell = startChat();
    await userEvent.click(mic());
    window.dispatchEvent(new PageTransitionEvent('pagehide'));
    expect(shell.messages.at(-1)).toEqual({ command: 'voice_destroy', args: { recording: 7 } });
  });

  it('no microphone: the message shows, the button is idle and the composer usable', async () => {
    startChat(() => {
      throw 'no microphone: Could not open audio device for recording';
    });
    await userEvent.click(mic());
    expect(await screen.findByText('No microphone found.')).toBeInTheDocument();
    expect(mic()).toHaveAccessibleName('Start voice recording');
    expect(field()).toBeEnabled();
  });
});

describe('voice button timing', () => {
  afterEach(() => vi.useRealTimers());

  function capture(): Capture {
    return { level: () => 0.4, begin: () => {}, finish: async () => new Blob(), release: () => {} };
  }

  it('shows 1:05 after 65 seconds and a message for 4 seconds only', async () => {
    vi.useFakeTimers();
    let refuse = false;
    const engine: RecordingEngine = {
      acquire: async () => {
        if (refuse) throw new Error('device busy');
        return capture();
      },
    };
    render(VoiceButton, {
      props: { oninsert: () => {}, onrecording: () => {}, createEngine: () => engine, frames: () => () => {} },
    });
    await act(() => fireEvent.click(mic()));
    await act(() => vi.advanceTimersByTimeAsync(65_000));
    expect(screen.getByText('1:05')).toBeInTheDocument();
    await act(() => fireEvent.click(mic()));
    await act(() => vi.advanceTimersByTimeAsync(0));

    refuse = true;
    await act(() => fireEvent.click(mic()));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText('device busy')).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(3_900));
    expect(screen.getByText('device busy')).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.queryByText('device busy')).toBeNull();
  });

  it('a second click while the microphone is awaited abandons that attempt and releases its capture', async () => {
    const released: number[] = [];
    const waiting: Array<(c: Capture) => void> = [];
    let n = 0;
    const engine: RecordingEngine = {
      acquire: () => {
        const id = ++n;
        return new Promise((resolve) =>
          waiting.push(() => resolve({ ...capture(), release: () => released.push(id) })),
        );
      },
    };
    render(VoiceButton, {
      props: { oninsert: () => {}, onrecording: () => {}, createEngine: () => engine, frames: () => () => {} },
    });
    await userEvent.click(mic());
    await userEvent.click(mic());
    waiting[0]!(capture());
    await vi.waitFor(() => expect(released).toEqual([1]));
    waiting[1]!(capture());
    await vi.waitFor(() => expect(mic()).toHaveAccessibleName('Stop voice recording'));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('does nothing while disabled', async () => {
    const acquire = vi.fn();
    render(VoiceButton, {
      props: { oninsert: () => {}, onrecording: () => {}, disabled: true, createEngine: () => ({ acquire }) },
    });
    await fireEvent.click(mic());
    expect(acquire).not.toHaveBeenCalled();
  });
});
