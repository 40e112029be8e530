// The models the settings screen offers: the presets, which of them see
// images, and the options of its two model select boxes.

export interface ModelPreset {
  name: string;
  hint: string;
}

export const PRESETS: readonly ModelPreset[] = [
  { name: 'gemma2:2b', hint: 'лёгкая text-only (1.6 ГБ, по умолчанию)' },
  { name: 'gemma3:4b', hint: 'vision + text, Google (март 2025, 4B, ~3.3 ГБ)' },
  { name: 'qwen2.5:3b', hint: 'text, неплохой reasoning (~2 ГБ)' },
  { name: 'llama3.2:3b', hint: 'text, Meta (~2 ГБ)' },
  { name: 'llama3.2-vision:11b', hint: 'vision + text, тяжёлая (~7 ГБ)' },
  { name: 'llava:7b', hint: 'vision + text, классика (~4 ГБ)' },
  { name: 'minicpm-v:8b', hint: 'vision + text, OpenBMB (~5 ГБ)' },
];

const VISION_MARKERS = [
  'gemma3',
  'llava',
  'vision',
  'vl',
  'minicpm-v',
  'qwen-vl',
  'qwen2-vl',
  'pixtral',
  'molmo',
  'llama3.2-vision',
  'bakllava',
  'cogvlm',
];

export function isVisionModel(name: string): boolean {
  const lower = name.toLowerCase();
  return VISION_MARKERS.some((marker) => lower.includes(marker));
}

export interface ModelOption {
  value: string;
  label: string;
}

/**
 * The presets, then the installed models that are not presets (so a model just
 * pulled can be chosen), then the selected model as "{name} (custom)" when it
 * is none of those.
 */
export function modelOptions(
  selected: string,
  installed: readonly string[],
  custom: (name: string) => string,
): ModelOption[] {
  const options: ModelOption[] = PRESETS.map((p) => ({ value: p.name, label: p.name }));
  for (const name of installed) {
    if (!options.some((o) => o.value === name)) options.push({ value: name, label: name });
  }
  if (selected !== '' && !options.some((o) => o.value === selected)) {
    options.push({ value: selected, label: custom(selected) });
  }
  return options;
}
