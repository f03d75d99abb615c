import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import './src/testing/jsdom-stubs';

afterEach(() => {
  cleanup();
  localStorage.clear();
});
