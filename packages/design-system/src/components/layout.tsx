import type { CSSProperties, HTMLAttributes, ReactNode } from 'react';
import { cx, space, type SpaceStep } from './cx';

type Align = 'start' | 'center' | 'end' | 'stretch' | 'baseline';
type Justify = 'start' | 'center' | 'end' | 'between';

export interface StackProps extends HTMLAttributes<HTMLDivElement> {
  direction?: 'row' | 'column';
  gap?: SpaceStep;
  padding?: SpaceStep;
  align?: Align;
  justify?: Justify;
  wrap?: boolean;
  children?: ReactNode;
}

const alignValue: Record<Align, string> = {
  start: 'flex-start',
  center: 'center',
  end: 'flex-end',
  stretch: 'stretch',
  baseline: 'baseline',
};
const justifyValue: Record<Justify, string> = {
  start: 'flex-start',
  center: 'center',
  end: 'flex-end',
  between: 'space-between',
};

/** Flex stack with gap and padding from the spacing scale. */
export function Stack({ direction = 'column', gap, padding, align, justify, wrap, style, ...rest }: StackProps) {
  const layout: CSSProperties = {
    display: 'flex',
    flexDirection: direction,
    gap: gap === undefined ? undefined : space(gap),
    padding: padding === undefined ? undefined : space(padding),
    alignItems: align ? alignValue[align] : undefined,
    justifyContent: justify ? justifyValue[justify] : undefined,
    flexWrap: wrap ? 'wrap' : undefined,
  };
  return <div {...rest} style={{ ...layout, ...style }} />;
}

export function VStack(props: Omit<StackProps, 'direction'>) {
  return <Stack {...props} direction="column" />;
}

export function HStack(props: Omit<StackProps, 'direction'>) {
  return <Stack {...props} direction="row" align={props.align ?? 'center'} />;
}

/** Centres its content on both axes. */
export function Center({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div {...rest} className={cx('qv-center', className)} />;
}

export interface CardProps extends HTMLAttributes<HTMLDivElement> {
  padding?: SpaceStep;
}

export function Card({ padding = 4, className, style, ...rest }: CardProps) {
  return <div {...rest} className={cx('qv-card', className)} style={{ padding: space(padding), ...style }} />;
}
