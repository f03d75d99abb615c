import type { ReactNode } from 'react';
import { CircleX, Info, TriangleAlert } from 'lucide-react';
import type { BannerTone } from '@quorvantix/design-system';

export interface StageBannerProps {
  tone: BannerTone;
  title: ReactNode;
  description?: ReactNode;
  /** Replaces the tone's own icon. */
  icon?: ReactNode;
  actions?: ReactNode;
}

const TONE_ICONS = { info: Info, success: Info, warning: TriangleAlert, error: CircleX } as const;

/** The kit's banner with an icon of the caller's choice and a row of actions under the text. */
export function StageBanner({ tone, title, description, icon, actions }: StageBannerProps) {
  const ToneIcon = TONE_ICONS[tone];
  return (
    <div role={tone === 'error' ? 'alert' : 'status'} className={`qv-banner qv-banner--${tone} stage-banner`}>
      <span className="qv-banner__icon">{icon ?? <ToneIcon size={16} aria-hidden />}</span>
      <div className="qv-banner__body">
        <div className="qv-banner__title">{title}</div>
        {description && <div className="qv-banner__description stage-banner__description">{description}</div>}
        {actions && <div className="stage-banner__actions">{actions}</div>}
      </div>
    </div>
  );
}
