import type { AnchorHTMLAttributes, HTMLAttributes, ReactNode } from 'react';
import { cx } from './cx';

export type TextSize = 'xs' | 'sm' | 'base' | 'lg';
export type TextTone = 'primary' | 'secondary' | 'disabled' | 'accent' | 'error' | 'success' | 'warning';

export interface TextProps extends HTMLAttributes<HTMLElement> {
  as?: 'p' | 'span' | 'div' | 'small' | 'label';
  size?: TextSize;
  weight?: 'normal' | 'medium' | 'semibold';
  tone?: TextTone;
  align?: 'start' | 'center' | 'end';
  truncate?: boolean;
  htmlFor?: string;
  children?: ReactNode;
}

export function Text({ as = 'p', size, weight, tone, align, truncate, className, ...rest }: TextProps) {
  const Tag = as;
  return (
    <Tag
      {...rest}
      className={cx(
        'qv-text',
        size && `qv-text--${size}`,
        weight && `qv-text--${weight}`,
        tone && `qv-text--tone-${tone}`,
        align && `qv-text--align-${align}`,
        truncate && 'qv-text--truncate',
        className,
      )}
    />
  );
}

/** The theme's supporting style: 0.875rem in the secondary text colour. */
export function SupportingText({ className, ...rest }: TextProps) {
  return <Text {...rest} className={cx('qv-supporting', className)} />;
}

export type HeadingLevel = 1 | 2 | 3 | 4 | 5 | 6;

export interface HeadingProps extends HTMLAttributes<HTMLHeadingElement> {
  /** Visual style: heading-1 .. heading-6. */
  level?: HeadingLevel;
  /** Level announced to assistive technology when it differs from the look. */
  ariaLevel?: HeadingLevel;
  truncate?: boolean;
  align?: 'start' | 'center' | 'end';
}

export function Heading({ level = 3, ariaLevel, truncate, align, className, ...rest }: HeadingProps) {
  const Tag = `h${ariaLevel ?? level}` as const;
  return (
    <Tag
      {...rest}
      className={cx(
        'qv-heading',
        `qv-heading--${level}`,
        truncate && 'qv-text--truncate',
        align && `qv-text--align-${align}`,
        className,
      )}
    />
  );
}

export function Link({ className, ...rest }: AnchorHTMLAttributes<HTMLAnchorElement>) {
  return <a {...rest} className={cx('qv-link', className)} />;
}

/** Hidden from sight, still read by screen readers. */
export function VisuallyHidden({ className, ...rest }: HTMLAttributes<HTMLSpanElement>) {
  return <span {...rest} className={cx('qv-visually-hidden', className)} />;
}
