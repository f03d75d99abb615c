import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import { pdfjsAssets } from './vite.config';

// The PDF benchmark's floor page (bench/pdf-viewer-floor), built apart from the UI with the same
// renderer data folders, for the bare WebKitGTK window.
export default defineConfig({
  root: resolve(import.meta.dirname, 'bench/pdf-viewer-floor'),
  base: '/',
  plugins: [pdfjsAssets()],
  build: {
    outDir: resolve(import.meta.dirname, '../build/bench-pages/pdf-viewer-floor'),
    emptyOutDir: true,
  },
});
