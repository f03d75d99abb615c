import type { HTMLAttributes, ReactNode } from 'react';
import { Progress } from 'radix-ui';
import { CircleCheck, CircleX, Info, TriangleExclamationPoint } from 'lucide-react';
import { cx } from './cx';

export interface SpinnerProps {
  size?: 'sm' | 'md' | 'lg';
  /** Accessible label; without it (or when decorative) the spinner is hidden from assistive technology. */
  label?: string;
  decorative?: boolean;
  className?: string;
}

export function Spinner({ size = 'md', label, decorative, className }: SpinnerProps) {
  const announced = label && !decorative;
  return (
    <span
      className={cx('qv-spinner', `qv-spinner--${size}`, className)}
      role={announced ? 'status' : undefined}
      aria-label={announced ? label : undefined}
      aria-hidden={announced ? undefined : true}
    />
  );
}

export type BadgeTone = 'neutral' | 'accent' | 'success' | 'warning' | 'error' | 'info';

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement> {
  tone?: BadgeTone;
}

export function Badge({ tone = 'neutral', className, ...rest }: BadgeProps) {
  return <span {...rest} className={cx('qv-badge', `qv-badge--${tone}`, className)} />;
}

export type BannerTone = 'info' | 'success' | 'warning' | 'error';

export interface BannerProps extends Omit<HTMLAttributes<HTMLDivElement>, 'title'> {
  tone?: BannerTone;
  title: ReactNode;
  description?: ReactNode;
  /** Controls at the banner's end, e.g. a retry button. */
  action?: ReactNode;
}

const bannerIcons = { info: Info, success: CircleCheck, warning: TriangleExclamationPoint, error: CircleX } as const;

export function Banner({ tone = 'info', title, description, action, className, ...rest }: BannerProps) {
  const Icon = bannerIcons[tone];
  return (
    <div
      role={tone === 'error' ? 'alert' : 'status'}
      {...rest}
      className={cx('qv-banner', `qv-banner--${tone}`, className)}
    >
      <Icon className="qv-banner__icon" size={16} aria-hidden />
      <div className="qv-banner__body">
        <div className="qv-banner__title">{title}</div>
        {description !== undefined && description !== null && (
          <div className="qv-banner__description">{description}</div>
        )}
      </div>
      {action && <div className="qv-banner__action">{action}</div>}
    </div>
  );
}

export type ProgressTone = 'accent' | 'warning' | 'error';

export interface ProgressBarProps {
  /** 0..100. */
  value: number;
  /** Accessible name; not shown. */
  label: string;
  tone?: ProgressTone;
  className?: string;
}

export function ProgressBar({ value, label, tone = 'accent', className }: ProgressBarProps) {
  const clamped = Math.min(100, Math.max(0, value));
  return (
    <Progress.Root
      className={cx('qv-progress', `qv-progress--${tone}`, className)}
      value={clamped}
      max={100}
      aria-label={label}
    >
      <Progress.Indicator className="qv-progress__bar" style={{ width: `${clamped}%` }} />
    </Progress.Root>
  );
}
