import { invoke } from './core';

/** Placement of the child web view in CSS pixels of the main viewport; whole numbers. */
export interface EmbedRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const CONTENT_FLOW_PATH = '/content/new';
export const ARCHIVE_PATH = '/archive';
export const CONTENTS_PATH = '/content';
export const PROFILE_PATH = '/profile';

// Ids are inserted as they are: the shell checks the path and the web app owns its ids.
export function contentDraftPath(processingResultId: string): string {
  return `/content/new?processingResultId=${processingResultId}`;
}

export function archivePath(processingResultId: string): string {
  return `/archive/${processingResultId}`;
}

export async function contentEmbedShow(path: string | null, rect: EmbedRect): Promise<void> {
  await invoke<null>('content_embed_show', { path, rect });
}

export async function contentEmbedSetBounds(rect: EmbedRect): Promise<void> {
  await invoke<null>('content_embed_set_bounds', { rect });
}

export async function contentEmbedHide(): Promise<void> {
  await invoke<null>('content_embed_hide');
}
