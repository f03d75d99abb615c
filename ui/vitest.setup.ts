import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import '@quorvantix/design-system/testing/jsdom-stubs';

afterEach(() => {
  cleanup();
  delete window.__QV_IPC__;
});
