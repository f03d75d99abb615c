import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../ipc/testing';
import { resetEmbedLastShownPath } from '../content-embed/use-embed-viewport';
import { OnboardingEmbedHost } from './OnboardingEmbedHost';

beforeEach(() => {
  vi.useFakeTimers();
  resetEmbedLastShownPath();
});
afterEach(() => {
  vi.useRealTimers();
});

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe('OnboardingEmbedHost', () => {
  it('shows the web app at /onboarding, polls every 3 s from 3 s after mount and stops on unmount', async () => {
    const fake = installFakeBridge({ content_embed_show: () => null, content_embed_hide: () => null, content_embed_set_bounds: () => null });
    const onPoll = vi.fn(() => Promise.resolve());
    const { unmount } = render(<OnboardingEmbedHost onPoll={onPoll} onSignOut={() => {}} />);
    expect(fake.callsOf('content_embed_show')[0].args?.path).toBe('/onboarding');

    await advance(2999);
    expect(onPoll).not.toHaveBeenCalled();
    await advance(1);
    expect(onPoll).toHaveBeenCalledTimes(1);
    await advance(6000);
    expect(onPoll).toHaveBeenCalledTimes(3);

    unmount();
    await advance(9000);
    expect(onPoll).toHaveBeenCalledTimes(3);
    expect(fake.callsOf('content_embed_hide')).toHaveLength(1);
  });

  it('restarts the poll when the poll function changes', async () => {
    installFakeBridge({ content_embed_show: () => null, content_embed_hide: () => null });
    const first = vi.fn(() => Promise.resolve());
    const second = vi.fn(() => Promise.resolve());
    const { rerender } = render(<OnboardingEmbedHost onPoll={first} onSignOut={() => {}} />);
    await advance(2000);
    rerender(<OnboardingEmbedHost onPoll={second} onSignOut={() => {}} />);
    await advance(2000);
    expect(first).not.toHaveBeenCalled();
    expect(second).not.toHaveBeenCalled();
    await advance(1000);
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('keeps the sign-out button reachable below the embed area', async () => {
    installFakeBridge({ content_embed_show: () => null, content_embed_hide: () => null });
    const onSignOut = vi.fn();
    render(<OnboardingEmbedHost onPoll={() => Promise.resolve()} onSignOut={onSignOut} />);
    const button = screen.getByRole('button', { name: '다른 계정으로 로그인' });
    expect(button).toHaveAttribute('type', 'button');
    act(() => button.click());
    expect(onSignOut).toHaveBeenCalledTimes(1);
  });
});
