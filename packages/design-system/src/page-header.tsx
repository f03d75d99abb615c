import type { ReactNode } from 'react';
import { Heading, SupportingText } from './components/text';

export interface PageHeaderProps {
  title: ReactNode;
  /** A string is shown in the supporting style; other content as given. */
  description?: ReactNode;
  /** The screen's primary actions only. */
  actions?: ReactNode;
  /** Navigation back to another screen. */
  back?: ReactNode;
}

export function PageHeader({ title, description, actions, back }: PageHeaderProps) {
  return (
    <div className="qv-page-header">
      {back && <div className="qv-page-header__back">{back}</div>}
      <div className="qv-page-header__row">
        <div className="qv-page-header__titles">
          <Heading level={3} ariaLevel={1}>
            {title}
          </Heading>
          {typeof description === 'string' ? <SupportingText>{description}</SupportingText> : description}
        </div>
        {actions && <div className="qv-page-header__actions">{actions}</div>}
      </div>
    </div>
  );
}

export function PageHeaderBar({ children }: { children?: ReactNode }) {
  return <header className="qv-page-header-bar">{children}</header>;
}

export interface PageScaffoldProps {
  header: ReactNode;
  children?: ReactNode;
  /** Largest width of the content column in pixels. */
  contentWidth?: number;
}

/** Frame of settings-like pages: a fixed header bar over a scrolling main area. */
export function PageScaffold({ header, children, contentWidth = 768 }: PageScaffoldProps) {
  return (
    <div className="qv-page-scaffold">
      <PageHeaderBar>{header}</PageHeaderBar>
      <main className="qv-page-scaffold__main">
        <div className="qv-page-scaffold__content" style={{ maxWidth: contentWidth }}>
          {children}
        </div>
      </main>
    </div>
  );
}
