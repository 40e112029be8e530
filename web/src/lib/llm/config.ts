// Model settings: build-time defaults (LLM_* at build time) with the user's
// stored overrides on top. Read afresh on every use so a saved override takes
// effect at once.

import { readModelOverride, readVisionModelOverride } from '../storage';

export const DEFAULT_CHAT_MODEL = 'gemma2:2b';
export const DEFAULT_VISION_MODEL = 'gemma3:4b';

function nonBlank(value: string | null | undefined): string | null {
  return value != null && value.trim() !== '' ? value.trim() : null;
}

export function buildChatModel(): string {
  return nonBlank(import.meta.env.LLM_MODEL) ?? DEFAULT_CHAT_MODEL;
}

export function buildVisionModel(): string {
  return nonBlank(import.meta.env.LLM_VISION_MODEL) ?? DEFAULT_VISION_MODEL;
}

/** The chat model requests use: the stored override when not blank, else the build default. */
export function effectiveChatModel(override: string | null = readModelOverride()): string {
  return nonBlank(override) ?? buildChatModel();
}

export function effectiveVisionModel(override: string | null = readVisionModelOverride()): string {
  return nonBlank(override) ?? buildVisionModel();
}
