import { cpSync, readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { firstScreenGuard } from './scripts/first-screen-guard';

const require = createRequire(import.meta.url);
const pdfjsRoot = dirname(require.resolve('pdfjs-dist/package.json'));

/**
 * Copies the PDF renderer's character maps and standard font data into the build
 * output under their own names: the renderer fetches them from /cmaps/ and
 * /standard_fonts/ at run time, so they must not be hashed. The dev server
 * serves the same folders straight from the package.
 */
export function pdfjsAssets(): Plugin {
  const folders = ['cmaps', 'standard_fonts'];
  let outDir = 'dist';
  return {
    name: 'qv-pdfjs-assets',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const url = (req.url ?? '').split('?')[0];
        const folder = folders.find((name) => url.startsWith(`/${name}/`));
        const file = folder ? url.slice(folder.length + 2) : '';
        if (!folder || !file || file.includes('/') || file.includes('..')) return next();
        if (!readdirSync(join(pdfjsRoot, folder)).includes(file)) return next();
        res.setHeader('Content-Type', 'application/octet-stream');
        res.end(readFileSync(join(pdfjsRoot, folder, file)));
      });
    },
    writeBundle() {
      for (const folder of folders) {
        cpSync(join(pdfjsRoot, folder), join(outDir, folder), { recursive: true });
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), pdfjsAssets(), firstScreenGuard()],
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The program embeds this folder; nothing there would load a source map.
    sourcemap: false,
    rolldownOptions: {
      output: {
        assetFileNames: 'assets/[name]-[hash].[ext]',
      },
    },
  },
});
