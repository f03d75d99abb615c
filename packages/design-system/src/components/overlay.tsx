import type { ComponentProps, ReactNode } from 'react';
import {
  AlertDialog as AlertDialogPrimitive,
  Avatar as AvatarPrimitive,
  Dialog as DialogPrimitive,
  Popover as PopoverPrimitive,
  Separator,
  Tooltip as TooltipPrimitive,
} from 'radix-ui';
import { X } from 'lucide-react';
import { cx } from './cx';
import { usePortalContainer } from './portal-container';

export function Divider({ className, ...rest }: ComponentProps<typeof Separator.Root>) {
  return <Separator.Root {...rest} className={cx('qv-divider', className)} />;
}

/** Up to two initials: the first letters of the first two words, or the first two characters. */
export function initialsOf(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  if (words.length === 1) return Array.from(words[0]).slice(0, 2).join('').toUpperCase();
  return (Array.from(words[0])[0] + Array.from(words[1])[0]).toUpperCase();
}

export interface AvatarProps {
  name: string;
  size?: number;
  src?: string;
  className?: string;
}

export function Avatar({ name, size = 32, src, className }: AvatarProps) {
  return (
    <AvatarPrimitive.Root
      className={cx('qv-avatar', className)}
      style={{ width: size, height: size, fontSize: Math.round(size * 0.4) }}
      aria-hidden
    >
      {src && <AvatarPrimitive.Image className="qv-avatar__image" src={src} alt="" />}
      <AvatarPrimitive.Fallback className="qv-avatar__fallback">{initialsOf(name)}</AvatarPrimitive.Fallback>
    </AvatarPrimitive.Root>
  );
}

export interface TooltipProps {
  content: ReactNode;
  side?: 'top' | 'right' | 'bottom' | 'left';
  children: ReactNode;
  delayDuration?: number;
}

/** Wraps one focusable or hoverable child. Carries its own provider so it works anywhere. */
export function Tooltip({ content, side = 'top', children, delayDuration = 300 }: TooltipProps) {
  const container = usePortalContainer();
  return (
    <TooltipPrimitive.Provider delayDuration={delayDuration}>
      <TooltipPrimitive.Root>
        <TooltipPrimitive.Trigger asChild>{children}</TooltipPrimitive.Trigger>
        <TooltipPrimitive.Portal container={container}>
          <TooltipPrimitive.Content className="qv-tooltip" side={side} sideOffset={6}>
            {content}
          </TooltipPrimitive.Content>
        </TooltipPrimitive.Portal>
      </TooltipPrimitive.Root>
    </TooltipPrimitive.Provider>
  );
}

export const Popover = PopoverPrimitive.Root;
export const PopoverTrigger = PopoverPrimitive.Trigger;
export const PopoverAnchor = PopoverPrimitive.Anchor;

export function PopoverContent({
  className,
  sideOffset = 6,
  ...rest
}: ComponentProps<typeof PopoverPrimitive.Content>) {
  const container = usePortalContainer();
  return (
    <PopoverPrimitive.Portal container={container}>
      <PopoverPrimitive.Content {...rest} sideOffset={sideOffset} className={cx('qv-popover', className)} />
    </PopoverPrimitive.Portal>
  );
}

export interface DialogProps {
  open: boolean;
  /** Called when the dialog asks to close (close control, Escape, click outside). */
  onRequestClose: () => void;
  title: ReactNode;
  subtitle?: ReactNode;
  /** Width in pixels; capped by the viewport. */
  width?: number;
  /** Draw the close control in the header. */
  showClose?: boolean;
  closeLabel?: string;
  /** Replaces the default header entirely. */
  header?: ReactNode;
  footer?: ReactNode;
  children?: ReactNode;
  /** Renders the body as a form that submits with Enter. */
  onSubmit?: () => void;
  className?: string;
}

export function Dialog({
  open,
  onRequestClose,
  title,
  subtitle,
  width = 480,
  showClose = true,
  closeLabel = '닫기',
  header,
  footer,
  children,
  onSubmit,
  className,
}: DialogProps) {
  const container = usePortalContainer();
  const body = (
    <>
      {header ?? (
        <div className="qv-dialog__header">
          <div className="qv-dialog__titles">
            <DialogPrimitive.Title className="qv-dialog__title">{title}</DialogPrimitive.Title>
            {subtitle && <DialogPrimitive.Description className="qv-dialog__subtitle">{subtitle}</DialogPrimitive.Description>}
          </div>
          {showClose && (
            <DialogPrimitive.Close className="qv-button qv-button--ghost qv-button--sm qv-button--icon" aria-label={closeLabel}>
              <X size={16} aria-hidden />
            </DialogPrimitive.Close>
          )}
        </div>
      )}
      <div className="qv-dialog__content">{children}</div>
      {footer && <div className="qv-dialog__footer">{footer}</div>}
    </>
  );
  return (
    <DialogPrimitive.Root open={open} onOpenChange={(next) => !next && onRequestClose()}>
      <DialogPrimitive.Portal container={container}>
        <DialogPrimitive.Overlay className="qv-dialog__overlay" />
        <DialogPrimitive.Content
          className={cx('qv-dialog', className)}
          style={{ width: `min(${width}px, calc(100vw - 32px))` }}
          {...(subtitle ? {} : { 'aria-describedby': undefined })}
        >
          {header && (
            <DialogPrimitive.Title className="qv-visually-hidden">{title}</DialogPrimitive.Title>
          )}
          {onSubmit ? (
            <form
              className="qv-dialog__form"
              onSubmit={(event) => {
                event.preventDefault();
                onSubmit();
              }}
            >
              {body}
            </form>
          ) : (
            body
          )}
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  description: ReactNode;
  /** The confirming action's label. */
  confirmLabel: string;
  cancelLabel?: string;
  /** "danger" for an action that throws something away. */
  tone?: 'primary' | 'danger';
  onConfirm: () => void;
  /** Cancel, Escape: the user stays where they are. */
  onCancel: () => void;
  width?: number;
}

/**
 * A question the user must answer before going on. The cancel button holds the focus, so
 * Enter never confirms by accident; a click outside does not answer.
 */
export function ConfirmDialog({
  open,
  title,
  description,
  confirmLabel,
  cancelLabel = '취소',
  tone = 'primary',
  onConfirm,
  onCancel,
  width = 420,
}: ConfirmDialogProps) {
  const container = usePortalContainer();
  return (
    <AlertDialogPrimitive.Root open={open} onOpenChange={(next) => !next && onCancel()}>
      <AlertDialogPrimitive.Portal container={container}>
        <AlertDialogPrimitive.Overlay className="qv-dialog__overlay" />
        <AlertDialogPrimitive.Content className="qv-dialog qv-confirm-dialog" style={{ width: `min(${width}px, calc(100vw - 32px))` }}>
          <div className="qv-dialog__header">
            <div className="qv-dialog__titles">
              <AlertDialogPrimitive.Title className="qv-dialog__title">{title}</AlertDialogPrimitive.Title>
              <AlertDialogPrimitive.Description className="qv-dialog__subtitle qv-confirm-dialog__description">
                {description}
              </AlertDialogPrimitive.Description>
            </div>
          </div>
          <div className="qv-dialog__footer">
            <AlertDialogPrimitive.Cancel className="qv-button qv-button--secondary qv-button--md">{cancelLabel}</AlertDialogPrimitive.Cancel>
            <AlertDialogPrimitive.Action
              className={cx('qv-button', tone === 'danger' ? 'qv-button--danger' : 'qv-button--primary', 'qv-button--md')}
              onClick={onConfirm}
            >
              {confirmLabel}
            </AlertDialogPrimitive.Action>
          </div>
        </AlertDialogPrimitive.Content>
      </AlertDialogPrimitive.Portal>
    </AlertDialogPrimitive.Root>
  );
}

export interface ListItemProps {
  label: ReactNode;
  description?: ReactNode;
  start?: ReactNode;
  end?: ReactNode;
  /** Makes the row a button. */
  onClick?: () => void;
  disabled?: boolean;
  className?: string;
}

export function ListItem({ label, description, start, end, onClick, disabled, className }: ListItemProps) {
  const content = (
    <>
      {start && <span className="qv-list-item__start">{start}</span>}
      <span className="qv-list-item__text">
        <span className="qv-list-item__label">{label}</span>
        {description && <span className="qv-list-item__description">{description}</span>}
      </span>
      {end && <span className="qv-list-item__end">{end}</span>}
    </>
  );
  if (onClick || disabled) {
    return (
      <button
        type="button"
        className={cx('qv-list-item', 'qv-list-item--interactive', className)}
        onClick={onClick}
        disabled={disabled}
      >
        {content}
      </button>
    );
  }
  return <div className={cx('qv-list-item', className)}>{content}</div>;
}
