import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ConfirmDialog } from '@quorvantix/design-system';
import { onCloseRequested, respondToClose, type CloseAnswer } from '../../ipc/window-close';
import { CONFIRM_LABELS, LEAVE_COPY, type LeaveIntent, type LeaveRisk } from './leave-copy';

export interface LeaveGuard {
  /** Runs `action` now when leaving loses nothing, else only once the user confirms. */
  leave(action: () => void, intent?: LeaveIntent): void;
  /** The user's answer; true at once, without asking, when leaving loses nothing. */
  confirmLeave(intent?: LeaveIntent): Promise<boolean>;
  /** Declares what leaving would throw away now (null: nothing); answers the undo. */
  declareRisk(risk: LeaveRisk | null): () => void;
}

// Outside the provider nothing is guarded.
const UNGUARDED: LeaveGuard = {
  leave: (action) => action(),
  confirmLeave: () => Promise.resolve(true),
  declareRisk: () => () => {},
};

const LeaveGuardContext = createContext<LeaveGuard>(UNGUARDED);

interface OpenQuestion {
  risk: LeaveRisk;
  intent: LeaveIntent;
  answer(confirmed: boolean): void;
}

function answerClose(id: number, answer: CloseAnswer) {
  respondToClose(id, answer).catch((error: unknown) => console.warn('창 닫기 응답을 보내지 못했습니다:', error));
}

/**
 * Asks before a review or a running processing is thrown away: when the user leaves the
 * document screen or the review, and when the window is closed (the shell waits for the
 * page's answer). One question at a time; a newer one replaces it as declined.
 */
export function LeaveGuardProvider({ children }: { children?: ReactNode }) {
  const riskRef = useRef<LeaveRisk | null>(null);
  const declaredRef = useRef(0);
  const [risk, setRisk] = useState<LeaveRisk | null>(null);
  const [question, setQuestion] = useState<OpenQuestion | null>(null);
  const questionRef = useRef<OpenQuestion | null>(null);
  // The newest close request the open question answers for.
  const closeIdRef = useRef<number | null>(null);

  const ask = useCallback((intent: LeaveIntent, current: LeaveRisk) => {
    questionRef.current?.answer(false);
    return new Promise<boolean>((resolve) => {
      const open: OpenQuestion = {
        risk: current,
        intent,
        answer: (confirmed) => {
          if (questionRef.current !== open) return;
          questionRef.current = null;
          setQuestion(null);
          resolve(confirmed);
        },
      };
      questionRef.current = open;
      setQuestion(open);
    });
  }, []);

  const confirmLeave = useCallback(
    (intent: LeaveIntent = 'leave') => {
      const current = riskRef.current;
      return current === null ? Promise.resolve(true) : ask(intent, current);
    },
    [ask],
  );

  const leave = useCallback(
    (action: () => void, intent: LeaveIntent = 'leave') => {
      if (riskRef.current === null) {
        action();
        return;
      }
      void confirmLeave(intent).then((confirmed) => {
        if (confirmed) action();
      });
    },
    [confirmLeave],
  );

  const declareRisk = useCallback((next: LeaveRisk | null) => {
    const token = ++declaredRef.current;
    riskRef.current = next;
    setRisk(next);
    return () => {
      if (declaredRef.current !== token) return;
      riskRef.current = null;
      setRisk(null);
    };
  }, []);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let ended = false;
    onCloseRequested((id) => {
      const current = riskRef.current;
      if (current === null) {
        answerClose(id, 'close');
        return;
      }
      answerClose(id, 'asking');
      closeIdRef.current = id;
      // The question already up for an earlier close answers this one too.
      if (questionRef.current?.intent === 'close') return;
      void ask('close', current).then((confirmed) => {
        const latest = closeIdRef.current;
        closeIdRef.current = null;
        if (latest !== null) answerClose(latest, confirmed ? 'close' : 'stay');
      });
    }).then(
      (unlisten) => {
        if (ended) unlisten();
        else stop = unlisten;
      },
      (error: unknown) => console.warn('창 닫기 요청을 받을 수 없습니다:', error),
    );
    return () => {
      ended = true;
      stop?.();
    };
  }, [ask]);

  const guard = useMemo<LeaveGuard>(() => ({ leave, confirmLeave, declareRisk }), [leave, confirmLeave, declareRisk]);
  // The copy follows what is at stake now (a processing that ended meanwhile is a review).
  const shown = question === null ? null : (risk ?? question.risk);

  return (
    <LeaveGuardContext.Provider value={guard}>
      {children}
      {question !== null && shown !== null && (
        <ConfirmDialog
          open
          tone="danger"
          title={LEAVE_COPY[shown].title}
          description={LEAVE_COPY[shown].description}
          confirmLabel={CONFIRM_LABELS[question.intent]}
          onConfirm={() => question.answer(true)}
          onCancel={() => question.answer(false)}
        />
      )}
    </LeaveGuardContext.Provider>
  );
}

export function useLeaveGuard(): LeaveGuard {
  return useContext(LeaveGuardContext);
}

/** Declares, while the caller is mounted, what leaving would throw away. */
export function useLeaveRisk(risk: LeaveRisk | null): void {
  const { declareRisk } = useLeaveGuard();
  useEffect(() => declareRisk(risk), [declareRisk, risk]);
}
