import { useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { ChevronLeft } from 'lucide-react';
import {
  Badge,
  Banner,
  Button,
  Card,
  Divider,
  Heading,
  HStack,
  Input,
  ListItem,
  PageHeader,
  PageScaffold,
  Spinner,
  SupportingText,
  VStack,
} from '@quorvantix/design-system';
import { formatSeatUsage, type MembersListResponse } from '@quorvantix/shared';
import { cancelInvitation, createInvitation, listMembers } from '../../ipc/auth';
import { errorToMessage } from '../../lib/command-error';
import { formatDate } from '../billing/format-date';
import { useMountedRef } from '../../lib/use-mounted-ref';

export const INVITE_EMAIL_PLACEHOLDER = 'name@lawfirm.co.kr';

function Rows({ children }: { children: ReactNode[] }) {
  return (
    <div role="list">
      {children.map((child, index) => (
        <div role="listitem" key={index}>
          {index > 0 && <Divider />}
          {child}
        </div>
      ))}
    </div>
  );
}

export function MemberList({ onBack }: { onBack: () => void }) {
  const [list, setList] = useState<MembersListResponse | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [email, setEmail] = useState('');
  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  // The ref closes the gap between two clicks in one tick, before `busy` re-renders.
  const busyRef = useRef(false);
  const mounted = useMountedRef();

  useEffect(() => {
    listMembers().then(
      (reply) => {
        if (mounted.current) setList(reply);
      },
      (error: unknown) => {
        if (mounted.current) setLoadError(errorToMessage(error));
      },
    );
  }, [mounted]);

  async function runAction(action: () => Promise<MembersListResponse>, onSuccess?: () => void) {
    busyRef.current = true;
    setBusy(true);
    setActionError(null);
    try {
      const reply = await action();
      if (!mounted.current) return;
      setList(reply);
      onSuccess?.();
    } catch (error) {
      if (mounted.current) setActionError(errorToMessage(error));
    } finally {
      busyRef.current = false;
      if (mounted.current) setBusy(false);
    }
  }

  const invite = (event: FormEvent) => {
    event.preventDefault();
    const address = email.trim();
    if (address === '' || busyRef.current) return;
    void runAction(
      () => createInvitation(address),
      () => setEmail(''),
    );
  };

  const cancel = (invitationId: string) => {
    if (busyRef.current) return;
    void runAction(() => cancelInvitation(invitationId));
  };

  const description =
    list === null
      ? '조직 멤버와 초대 현황입니다.'
      : `조직 멤버와 초대 현황입니다. 좌석 ${formatSeatUsage(list.seatsUsed, list.seatLimit)} 사용 중.`;

  return (
    <PageScaffold
      header={
        <PageHeader
          back={
            <Button variant="ghost" size="sm" icon={<ChevronLeft size={16} aria-hidden />} onClick={onBack}>
              관리 홈
            </Button>
          }
          title="멤버"
          description={description}
        />
      }
    >
      {loadError !== null ? (
        <Banner tone="error" title={loadError} />
      ) : list === null ? (
        <HStack gap={2} justify="center">
          <Spinner size="sm" decorative />
          <SupportingText as="span">멤버를 불러오는 중…</SupportingText>
        </HStack>
      ) : (
        <>
          <Card padding={6}>
            <VStack gap={3} align="stretch">
              <VStack gap={1} align="stretch">
                <Heading level={4} ariaLevel={2}>
                  멤버 초대
                </Heading>
                <SupportingText>이메일로 멤버를 초대합니다. 초대받은 사람은 코드로 합류합니다(권한: 멤버).</SupportingText>
              </VStack>
              <form onSubmit={invite}>
                <HStack gap={2} align="end">
                  <div style={{ flex: 1 }}>
                  <Input
                    type="email"
                    label="초대할 이메일"
                    hideLabel
                    placeholder={INVITE_EMAIL_PLACEHOLDER}
                    value={email}
                    onChange={(event) => setEmail(event.target.value)}
                    disabled={busy}
                  />
                  </div>
                  <Button type="submit" variant="primary" loading={busy} disabled={email.trim() === ''}>
                    초대
                  </Button>
                </HStack>
              </form>
              {actionError !== null && <Banner tone="error" title={actionError} />}
            </VStack>
          </Card>

          <Card padding={6}>
            <VStack gap={3} align="stretch">
              <Heading level={4} ariaLevel={2}>
                {`멤버 (${list.members.length})`}
              </Heading>
              <Rows>
                {list.members.map((member) => (
                  <ListItem
                    key={member.userId}
                    label={member.displayName ?? member.email}
                    end={<Badge tone="neutral">{member.role === 'owner' ? '소유자' : '멤버'}</Badge>}
                  />
                ))}
              </Rows>
            </VStack>
          </Card>

          <Card padding={6}>
            <VStack gap={3} align="stretch">
              <VStack gap={1} align="stretch">
                <Heading level={4} ariaLevel={2}>
                  {`대기 중 초대 (${list.invitations.length})`}
                </Heading>
                <SupportingText>수락 전 초대도 좌석을 차지합니다. 취소하면 반환됩니다.</SupportingText>
              </VStack>
              <Rows>
                {list.invitations.length === 0
                  ? [<ListItem key="none" label="대기 중인 초대가 없습니다." />]
                  : list.invitations.map((invitation) => (
                      <ListItem
                        key={invitation.id}
                        label={invitation.email}
                        description={`${formatDate(invitation.expiresAt)} 만료`}
                        end={
                          <Button size="sm" variant="secondary" disabled={busy} onClick={() => cancel(invitation.id)}>
                            취소
                          </Button>
                        }
                      />
                    ))}
              </Rows>
            </VStack>
          </Card>
        </>
      )}
    </PageScaffold>
  );
}
