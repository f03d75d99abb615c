import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// The benchmarks' page-side helpers: one classic script per benchmark, evaluated in the running
// program's page by the benchmark itself. Built apart from the UI, so the program never holds them.
export default defineConfig({
  define: { 'process.env.NODE_ENV': '"production"' },
  build: {
    outDir: resolve(import.meta.dirname, '../build/bench-pages/editor'),
    emptyOutDir: true,
    minify: false,
    lib: {
      entry: { 'editor-bench-page': resolve(import.meta.dirname, 'bench/editor-bench-page.ts') },
      formats: ['iife'],
      name: 'qvBenchPage',
      fileName: (_format, name) => `${name}.js`,
    },
  },
});
