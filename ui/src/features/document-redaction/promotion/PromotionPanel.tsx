import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Collapsible } from 'radix-ui';
import { ChevronDown, X } from 'lucide-react';
import { Banner, Button, IconButton, SupportingText, Text } from '@quorvantix/design-system';
import { useMountedRef } from '../../../lib/use-mounted-ref';
import { composeCaseTitle, type DerivedCaseMeta } from './derive-title';
import {
  CUSTOM_KIND_SENTINEL,
  DOCUMENT_KIND_PRESETS,
  initialKindSelection,
  resolveDocumentKind,
  type KindSelection,
} from './document-kind';
import { SelectField, SingleLineInput, TextAreaField, type SelectOption } from './form-controls';
import { memoValue, resolveCaseSectionOpen, singleLineValue } from './form-rules';
import { MEMO_MAX_LENGTH, TITLE_MAX_LENGTH } from './limits';
import type { PromotionAction, PromotionFormValues } from './promote';
import './promotion.css';

export interface PromotionPanelProps {
  action: PromotionAction;
  initialMeta: DerivedCaseMeta;
  /** Settles when the promotion has been answered; the panel stays locked until then. */
  onConfirm: (values: PromotionFormValues) => Promise<unknown> | void;
  onCancel: () => void;
}

const PANEL_COPY: Record<PromotionAction, { title: string; submit: string }> = {
  archive: { title: '보관함에 저장', submit: '보관하기' },
  content: { title: '성공사례 만들기', submit: '성공사례 만들기' },
};

const KIND_OPTIONS: SelectOption[] = [
  ...DOCUMENT_KIND_PRESETS.map((kind) => ({ value: kind, label: kind })),
  { value: CUSTOM_KIND_SENTINEL, label: '직접 입력…', dividerBefore: true },
];

const UNTITLED = '제목 없는 산출물';

/** The confirmation form docked in the workbench's right panel; made afresh on every opening. */
export function PromotionPanel({ action, initialMeta, onConfirm, onCancel }: PromotionPanelProps) {
  const copy = PANEL_COPY[action];
  const mounted = useMountedRef();
  const [caseCourt, setCaseCourt] = useState(() => singleLineValue(initialMeta.caseCourt ?? ''));
  const [caseDocket, setCaseDocket] = useState(() => singleLineValue(initialMeta.caseDocket ?? ''));
  const [caseName, setCaseName] = useState(() => singleLineValue(initialMeta.caseName ?? ''));
  // null while the title follows the case fields.
  const [typedTitle, setTypedTitle] = useState<string | null>(null);
  const [titleWasCut, setTitleWasCut] = useState(false);
  const [kind, setKind] = useState<KindSelection>(() =>
    initialKindSelection(initialMeta.documentKind === undefined ? undefined : singleLineValue(initialMeta.documentKind)),
  );
  const [caseSectionChoice, setCaseSectionChoice] = useState<boolean | null>(null);
  const [memo, setMemo] = useState('');
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  const titleRef = useRef<HTMLInputElement | null>(null);
  const customKindRef = useRef<HTMLInputElement | null>(null);
  const focusCustomKind = useRef(false);

  const title = typedTitle ?? composeCaseTitle(caseCourt, caseDocket, caseName);
  const documentKind = resolveDocumentKind(kind);
  const caseSectionOpen = resolveCaseSectionOpen({ userChoice: caseSectionChoice, documentKind, initialMeta });

  // Two frames: the panel is laid out and painted before it takes the focus.
  useEffect(() => {
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        titleRef.current?.focus();
        titleRef.current?.select();
      });
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (sendingRef.current) return;
    sendingRef.current = true;
    setSending(true);
    try {
      await onConfirm({ title, documentKind, caseCourt, caseDocket, caseName, memo });
    } finally {
      sendingRef.current = false;
      if (mounted.current) setSending(false);
    }
  };

  return (
    <aside className="qv-promotion-panel" aria-label={copy.title}>
      <form className="qv-promotion-panel__form" onSubmit={submit} noValidate>
        <div className="qv-promotion-panel__header">
          <div className="qv-promotion-panel__titles">
            <Text weight="semibold">{copy.title}</Text>
            <SupportingText>업로드 전에 제목과 사건 정보를 확인해 주세요. 왼쪽 문서를 보면서 입력할 수 있어요.</SupportingText>
          </div>
          <IconButton label="닫기" size="sm" onClick={onCancel} disabled={sending}>
            <X size={16} aria-hidden />
          </IconButton>
        </div>

        <div className="qv-promotion-panel__body">
          <SingleLineInput
            ref={titleRef}
            label="제목"
            value={title}
            onValueChange={(value, wasCut) => {
              setTypedTitle(value);
              setTitleWasCut(wasCut);
            }}
            onClear={() => {
              setTypedTitle('');
              setTitleWasCut(false);
              titleRef.current?.focus();
            }}
            placeholder={UNTITLED}
            description={
              <>
                <span>비워 두면 목록에 "{UNTITLED}"로 표시돼요.</span>
                {(title.length >= TITLE_MAX_LENGTH || titleWasCut) && (
                  <span className="qv-promotion-panel__limit" role="status">
                    제목은 {TITLE_MAX_LENGTH}자까지 저장돼요.
                  </span>
                )}
              </>
            }
          />

          <div className="qv-promotion-panel__kind">
            <SelectField
              label="문서종류"
              value={kind.selection}
              onValueChange={(selection) => {
                focusCustomKind.current = selection === CUSTOM_KIND_SENTINEL;
                setKind((current) => ({ ...current, selection }));
              }}
              options={KIND_OPTIONS}
              placeholder="선택 안 함"
              clearable
              onCloseAutoFocus={(event) => {
                // Choosing free input moves on to its text field instead of back to the list.
                if (!focusCustomKind.current) return;
                focusCustomKind.current = false;
                event.preventDefault();
                customKindRef.current?.focus();
              }}
              description="사건 정보 노출 여부를 문서종류에 맞춰 조정해요. 목록에 없으면 '직접 입력…'을 골라 주세요."
            />
            {kind.selection === CUSTOM_KIND_SENTINEL && (
              <SingleLineInput
                ref={customKindRef}
                label="문서종류 직접 입력"
                hideLabel
                value={kind.customText}
                onValueChange={(customText) => setKind((current) => ({ ...current, customText }))}
                placeholder="문서종류를 입력해 주세요 (예: 내용증명)"
              />
            )}
          </div>

          <Collapsible.Root
            className="qv-promotion-panel__case"
            open={caseSectionOpen}
            onOpenChange={(open) => setCaseSectionChoice(open)}
          >
            <Collapsible.Trigger className="qv-promotion-panel__case-trigger">
              <span>사건 정보 (법원·사건번호·사건명)</span>
              <ChevronDown size={16} aria-hidden className="qv-promotion-panel__case-chevron" />
            </Collapsible.Trigger>
            <Collapsible.Content className="qv-promotion-panel__case-fields">
              <SingleLineInput label="법원명" value={caseCourt} onValueChange={setCaseCourt} placeholder="예: 창원지방법원" />
              <SingleLineInput label="사건번호" value={caseDocket} onValueChange={setCaseDocket} placeholder="예: 2024가단121183" />
              <SingleLineInput
                label="사건명"
                value={caseName}
                onValueChange={setCaseName}
                placeholder="예: 손해배상(기)"
                description="본문에서 자동 추출한 사건 정보예요. 제목과 별도로 저장돼 문서 구별에 쓰여요."
              />
            </Collapsible.Content>
          </Collapsible.Root>

          <TextAreaField
            label="메모"
            rows={4}
            value={memo}
            onValueChange={(value) => setMemo(memoValue(value))}
            maxLength={MEMO_MAX_LENGTH}
            placeholder="예: 조정 없이 1심에서 전부 승소한 점을 강조해 주세요."
            description="콘텐츠 작성자에게 전달할 참고사항이에요(강조하고 싶은 포인트 등). 문서와 함께 서버에 저장되니 실명 등 개인정보는 적지 말아 주세요."
          />

          <Banner tone="warning" title="당사자 실명 같은 개인정보는 제목에 넣지 않도록 주의해 주세요." />
        </div>

        <div className="qv-promotion-panel__footer">
          <Button variant="secondary" onClick={onCancel} disabled={sending}>
            취소
          </Button>
          <Button variant="primary" type="submit" loading={sending}>
            {copy.submit}
          </Button>
        </div>
      </form>
    </aside>
  );
}
