import { useId, type InputHTMLAttributes, type ReactNode, type Ref } from 'react';
import { X } from 'lucide-react';
import { cx } from './cx';

export interface InputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'size'> {
  /** Field label; hidden from sight when hideLabel is set. */
  label: string;
  hideLabel?: boolean;
  /** Shows a clear control while the field holds text; called to empty it. */
  onClear?: () => void;
  size?: 'sm' | 'md';
  description?: ReactNode;
  ref?: Ref<HTMLInputElement>;
}

export function Input({
  label,
  hideLabel,
  onClear,
  size = 'md',
  description,
  id,
  className,
  value,
  disabled,
  ...rest
}: InputProps) {
  const generatedId = useId();
  const inputId = id ?? generatedId;
  const showClear = onClear !== undefined && typeof value === 'string' && value.length > 0 && !disabled;
  return (
    <div className={cx('qv-field', className)}>
      <label htmlFor={inputId} className={hideLabel ? 'qv-visually-hidden' : 'qv-field__label'}>
        {label}
      </label>
      <div className={cx('qv-input', `qv-input--${size}`, disabled && 'qv-input--disabled')}>
        <input {...rest} id={inputId} value={value} disabled={disabled} className="qv-input__control" />
        {showClear && (
          <button type="button" className="qv-input__clear" aria-label="지우기" onClick={onClear}>
            <X size={14} aria-hidden />
          </button>
        )}
      </div>
      {description && <div className="qv-field__description">{description}</div>}
    </div>
  );
}
