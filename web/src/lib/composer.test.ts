import { describe, expect, it, vi } from 'vitest';
import { clipboardImageFromShell, describeCaption, describeCommand, pastedImageFile, shotCaption } from './composer';

describe('the /describe command', () => {
  it.each([
    ['/describe', ''],
    ['/describe что за ошибка?', 'что за ошибка?'],
    ['/describe    ', ''],
    ['/describe   два  пробела ', 'два  пробела'],
    ['/describes', null],
    ['/describeЧто', null],
    ['describe', null],
    ['опиши /describe', null],
  ])('%j → %j', (text, prompt) => {
    expect(describeCommand(text.trim())).toBe(prompt);
  });
});

describe('screenshot captions', () => {
  it('give the size in whole KB, rounded, and the path', () => {
    expect(shotCaption(1535, '/tmp/a.png')).toBe('1 КБ · сохранено в /tmp/a.png');
    expect(shotCaption(1536, '/tmp/a.png')).toBe('2 КБ · сохранено в /tmp/a.png');
    expect(describeCaption(3_000_000, '/tmp/b.png')).toBe('Скриншот основного монитора · 2930 КБ · /tmp/b.png');
  });
});

describe('what a paste carries', () => {
  const item = (kind: string, type: string, name = type) =>
    ({ kind, type, getAsFile: () => (kind === 'file' ? new File(['x'], name, { type }) : null) }) as unknown as DataTransferItem;

  it('takes the first image file of a type the vision model can read', () => {
    const items = [item('string', 'text/plain'), item('file', 'image/bmp'), item('file', 'image/webp', 'a'), item('file', 'image/png', 'b')];
    expect(pastedImageFile(items)?.name).toBe('a');
  });

  it('leaves text, other files and an image given as a string alone', () => {
    expect(pastedImageFile([item('string', 'text/html'), item('file', 'application/pdf'), item('string', 'image/png')])).toBeNull();
    expect(pastedImageFile(null)).toBeNull();
  });

  it('asks the shell for the picture only when the page was shown nothing of the clipboard', async () => {
    const read = vi.fn(async () => 'data:image/png;base64,QUJD');
    const seen = (...types: string[]) => ({ types }) as unknown as DataTransfer;
    expect(await clipboardImageFromShell(seen('text/plain'), read)).toBeNull();
    expect(read).not.toHaveBeenCalled();
    expect(await clipboardImageFromShell(seen(), read)).toBe('data:image/png;base64,QUJD');
    expect(await clipboardImageFromShell(null, read)).toBe('data:image/png;base64,QUJD');
  });
});
