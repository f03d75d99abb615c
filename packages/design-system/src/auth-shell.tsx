import type { ReactNode } from 'react';
import { WordmarkMark } from './wordmark';
import { Link, SupportingText } from './components/text';

export const SUPPORT_EMAIL = 'support@quorvantix.com';

export interface AuthShellProps {
  banner?: ReactNode;
  children?: ReactNode;
}

/** The frame of every sign-in step. */
export function AuthShell({ banner, children }: AuthShellProps) {
  return (
    <div className="qv-auth-shell">
      <div className="qv-auth-shell__stack">
        <div role="img" aria-label="Quorvantix" className="qv-auth-shell__mark">
          <WordmarkMark size={32} />
        </div>
        {banner}
        {children}
        <SupportingText as="p" size="sm" align="center" className="qv-auth-shell__help">
          도움이 필요하신가요? <Link href={`mailto:${SUPPORT_EMAIL}`}>문의하기</Link>
        </SupportingText>
      </div>
    </div>
  );
}
