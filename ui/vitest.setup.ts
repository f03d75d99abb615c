import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';
import '@quorvantix/design-system/testing/jsdom-stubs';

// A wait for the page's state (findBy…, waitFor) may take as long as the machine is busy: one
// second is soon over when other builds share the processor. A test that fails still ends
// well within its own time limit.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  delete window.__QV_IPC__;
});
