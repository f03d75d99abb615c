import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/app.css';
import { App } from './App';

const rootElement = document.getElementById('root');
if (!rootElement) {
  throw new Error('Root element #root was not found');
}

// The editor benchmark's entry exists only in WebDriver-driven runs (testing/e2e/bench-editor.mjs).
if (navigator.webdriver) {
  void import('./features/document-redaction/stages/review-bench-entry').then((entry) => entry.installEditorBench());
}

createRoot(rootElement).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
