import { useId, useLayoutEffect, useRef, type ClipboardEvent, type ReactNode, type Ref } from 'react';
import { Select as SelectPrimitive } from 'radix-ui';
import { Check, ChevronDown, X } from 'lucide-react';
import { Input, cx, usePortalContainer, type InputProps } from '@quorvantix/design-system';
import { TITLE_MAX_LENGTH } from './limits';
import { cutToLength, toSingleLine } from './text-limit';

function assignRef<T>(ref: Ref<T> | undefined, value: T | null) {
  if (typeof ref === 'function') ref(value);
  else if (ref) (ref as { current: T | null }).current = value;
}

export interface SingleLineInputProps extends Omit<InputProps, 'value' | 'onChange'> {
  value: string;
  /** Gets the value made one line and cut to `limit`; `wasCut` when the cut dropped text. */
  onValueChange: (value: string, wasCut: boolean) => void;
  /** Longest value in UTF-16 code units. */
  limit?: number;
}

/**
 * A kit input whose value stays one line: pasted line breaks become spaces (the
 * browser would drop them and glue the words together) and control characters go.
 */
export function SingleLineInput({ value, onValueChange, limit = TITLE_MAX_LENGTH, ref, ...rest }: SingleLineInputProps) {
  const change = (raw: string) => {
    const oneLine = toSingleLine(raw);
    const cut = cutToLength(oneLine, limit);
    onValueChange(cut, cut.length < oneLine.length);
  };
  const element = useRef<HTMLInputElement | null>(null);
  const pendingCaret = useRef<number | null>(null);

  useLayoutEffect(() => {
    if (pendingCaret.current === null || !element.current) return;
    const caret = Math.min(pendingCaret.current, element.current.value.length);
    pendingCaret.current = null;
    element.current.setSelectionRange(caret, caret);
  });

  const paste = (event: ClipboardEvent<HTMLInputElement>) => {
    const text = event.clipboardData.getData('text/plain');
    const cleaned = toSingleLine(text);
    if (cleaned === text) return; // the browser's own paste is fine
    event.preventDefault();
    const input = event.currentTarget;
    const start = input.selectionStart ?? value.length;
    const end = input.selectionEnd ?? value.length;
    pendingCaret.current = start + cleaned.length;
    change(value.slice(0, start) + cleaned + value.slice(end));
  };

  return (
    <Input
      {...rest}
      ref={(node: HTMLInputElement | null) => {
        element.current = node;
        assignRef(ref, node);
      }}
      value={value}
      onChange={(event) => change(event.target.value)}
      onPaste={paste}
    />
  );
}

export interface SelectOption {
  value: string;
  label: string;
  /** Draws a divider above this option. */
  dividerBefore?: boolean;
}

export interface SelectFieldProps {
  label: string;
  /** '' shows the placeholder. */
  value: string;
  onValueChange: (value: string) => void;
  options: readonly SelectOption[];
  placeholder: string;
  description?: ReactNode;
  /** Offers a control that empties the selection. */
  clearable?: boolean;
  disabled?: boolean;
  /** Called when the list closes, before the focus returns to the field; may prevent that. */
  onCloseAutoFocus?: (event: Event) => void;
}

/** A labelled single choice on the Radix select, styled like the kit's inputs. */
export function SelectField({
  label,
  value,
  onValueChange,
  options,
  placeholder,
  description,
  clearable,
  disabled,
  onCloseAutoFocus,
}: SelectFieldProps) {
  const triggerId = useId();
  const container = usePortalContainer();
  const showClear = clearable && value !== '' && !disabled;
  return (
    <div className="qv-field">
      <label htmlFor={triggerId} className="qv-field__label">
        {label}
      </label>
      <div className={cx('qv-input', 'qv-input--md', 'qv-select', disabled && 'qv-input--disabled')}>
        {/* Always controlled: '' shows the placeholder, and an undefined value would let the
            select keep its own last choice on screen while the form holds none. */}
        <SelectPrimitive.Root value={value} onValueChange={onValueChange} disabled={disabled}>
          <SelectPrimitive.Trigger id={triggerId} className="qv-select__trigger">
            <SelectPrimitive.Value placeholder={placeholder} />
            <ChevronDown size={14} aria-hidden className="qv-select__chevron" />
          </SelectPrimitive.Trigger>
          <SelectPrimitive.Portal container={container}>
            <SelectPrimitive.Content
              className="qv-popover qv-select__content"
              position="popper"
              sideOffset={4}
              onCloseAutoFocus={onCloseAutoFocus}
            >
              <SelectPrimitive.Viewport>
                {options.map((option) => (
                  <SelectOptionItem key={option.value} option={option} />
                ))}
              </SelectPrimitive.Viewport>
            </SelectPrimitive.Content>
          </SelectPrimitive.Portal>
        </SelectPrimitive.Root>
        {showClear && (
          <button type="button" className="qv-input__clear" aria-label={`${label} 지우기`} onClick={() => onValueChange('')}>
            <X size={14} aria-hidden />
          </button>
        )}
      </div>
      {description && <div className="qv-field__description">{description}</div>}
    </div>
  );
}

function SelectOptionItem({ option }: { option: SelectOption }) {
  return (
    <>
      {option.dividerBefore && <SelectPrimitive.Separator className="qv-divider qv-select__divider" />}
      <SelectPrimitive.Item value={option.value} className="qv-select__item">
        <SelectPrimitive.ItemText>{option.label}</SelectPrimitive.ItemText>
        <SelectPrimitive.ItemIndicator className="qv-select__indicator">
          <Check size={14} aria-hidden />
        </SelectPrimitive.ItemIndicator>
      </SelectPrimitive.Item>
    </>
  );
}

export interface TextAreaFieldProps {
  label: string;
  value: string;
  onValueChange: (value: string) => void;
  /** Shown as a counter under the field; the caller cuts the value. */
  maxLength: number;
  rows?: number;
  placeholder?: string;
  description?: ReactNode;
  disabled?: boolean;
}

export function TextAreaField({
  label,
  value,
  onValueChange,
  maxLength,
  rows = 4,
  placeholder,
  description,
  disabled,
}: TextAreaFieldProps) {
  const id = useId();
  const counterId = useId();
  return (
    <div className="qv-field">
      <label htmlFor={id} className="qv-field__label">
        {label}
      </label>
      <textarea
        id={id}
        className="qv-textarea"
        rows={rows}
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        aria-describedby={counterId}
        onChange={(event) => onValueChange(event.target.value)}
      />
      <div className="qv-textarea__meta">
        {description && <div className="qv-field__description">{description}</div>}
        <div id={counterId} className="qv-textarea__counter" aria-live="polite">
          {value.length}/{maxLength}
        </div>
      </div>
    </div>
  );
}
