import { useEffect, useRef, useState } from 'react';
import { Banner, Button, Dialog, HStack, Input, VStack } from '@quorvantix/design-system';
import { errorToMessage } from '../../lib/command-error';
import { useMountedRef } from '../../lib/use-mounted-ref';

export interface AccountNameDialogProps {
  initialName: string;
  /** Receives the trimmed name; rejects with the command's rejection. The caller closes on success. */
  onConfirm: (displayName: string) => Promise<void>;
  onCancel: () => void;
}

export function AccountNameDialog({ initialName, onConfirm, onCancel }: AccountNameDialogProps) {
  const [name, setName] = useState(initialName);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submittingRef = useRef(false);
  const mounted = useMountedRef();
  const field = useRef<HTMLInputElement>(null);

  // Two frames let the dialog finish opening; then Enter keeps the name and typing replaces it.
  useEffect(() => {
    let second: number | null = null;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        field.current?.focus();
        field.current?.select();
      });
    });
    return () => {
      cancelAnimationFrame(first);
      if (second !== null) cancelAnimationFrame(second);
    };
  }, []);

  const trimmed = name.trim();

  const submit = async () => {
    if (trimmed === '' || submittingRef.current) return;
    submittingRef.current = true;
    setSubmitting(true);
    setError(null);
    try {
      await onConfirm(trimmed);
    } catch (failure) {
      submittingRef.current = false;
      if (mounted.current) {
        setError(errorToMessage(failure));
        setSubmitting(false);
      }
    }
  };

  const requestClose = () => {
    if (!submittingRef.current) onCancel();
  };

  return (
    <Dialog
      open
      onRequestClose={requestClose}
      title="이름 수정"
      subtitle="사이드바·멤버 목록에 표시되는 이름입니다."
      width={400}
      onSubmit={() => void submit()}
      footer={
        <HStack gap={2} justify="end" style={{ width: '100%' }}>
          <Button variant="secondary" onClick={onCancel} disabled={submitting}>
            취소
          </Button>
          <Button type="submit" variant="primary" loading={submitting} disabled={trimmed === ''}>
            저장
          </Button>
        </HStack>
      }
    >
      <VStack gap={3} align="stretch">
        <Input
          ref={field}
          label="이름"
          hideLabel
          placeholder="예: 김변호"
          autoFocus
          value={name}
          onChange={(event) => setName(event.target.value)}
          onClear={() => setName('')}
          disabled={submitting}
        />
        {error !== null && <Banner tone="error" title={error} />}
      </VStack>
    </Dialog>
  );
}
