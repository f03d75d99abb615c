import { invoke } from './core';

/**
 * Creates or replaces the file at `path` with `contents` as UTF-8. Rejects with the
 * shell's "export" / "FILE_WRITE_FAILED" error carrying the system's text.
 */
export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke<null>('write_text_file', { path, contents });
}
