import { useState } from 'react';
import { Check, ChevronsUpDown, House, LogOut, Pencil, UserPlus } from 'lucide-react';
import { cx } from './components/cx';
import { Avatar, Divider, ListItem, Popover, PopoverContent, PopoverTrigger } from './components/overlay';
import { useSideNav } from './components/side-nav';

export interface TeamSwitcherProps {
  orgName: string;
  subtitle: string;
  isOwner: boolean;
  email: string;
  displayName: string | null;
  onManage?: () => void;
  onEditName?: () => void;
  onSignOut: () => void;
}

/** Label and description of the account row: a blank display name falls back to the e-mail. */
export function accountRowText(displayName: string | null, email: string): { label: string; description?: string } {
  const trimmed = (displayName ?? '').trim();
  return trimmed ? { label: trimmed, description: email } : { label: email };
}

export function TeamSwitcher({
  orgName,
  subtitle,
  isOwner,
  email,
  displayName,
  onManage,
  onEditName,
  onSignOut,
}: TeamSwitcherProps) {
  const { collapsed } = useSideNav();
  const [open, setOpen] = useState(false);
  const [hovered, setHovered] = useState(false);
  const account = accountRowText(displayName, email);

  // Each action runs first, then the menu closes.
  const act = (action: () => void) => () => {
    action();
    setOpen(false);
  };

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <button
          type="button"
          aria-label="조직 전환 및 계정 메뉴"
          className={cx('qv-team-switcher', collapsed && 'qv-team-switcher--collapsed')}
          style={{ background: hovered || open ? 'var(--color-overlay-hover)' : 'transparent' }}
          onPointerEnter={() => setHovered(true)}
          onPointerLeave={() => setHovered(false)}
        >
          <Avatar name={orgName} size={32} />
          {!collapsed && (
            <>
              <span className="qv-team-switcher__text">
                <span className="qv-team-switcher__name">{orgName}</span>
                <span className="qv-team-switcher__subtitle">{subtitle}</span>
              </span>
              <ChevronsUpDown size={16} className="qv-team-switcher__chevrons" aria-hidden />
            </>
          )}
        </button>
      </PopoverTrigger>
      <PopoverContent side="bottom" align="start" aria-label="조직 및 계정" className="qv-team-menu">
        <ListItem
          label={orgName}
          description={subtitle}
          start={<Avatar name={orgName} size={32} />}
          end={<Check size={16} aria-hidden />}
        />
        <ListItem label="조직 전환·추가 (준비 중)" disabled />
        {isOwner && onManage && (
          <>
            <Divider />
            <ListItem label="관리 홈" start={<House size={16} aria-hidden />} onClick={act(onManage)} />
            <ListItem label="멤버 초대 (준비 중)" start={<UserPlus size={16} aria-hidden />} disabled />
          </>
        )}
        <Divider />
        <ListItem
          label={account.label}
          description={account.description}
          start={<Avatar name={account.label} size={32} />}
          end={onEditName ? <Pencil size={14} aria-hidden /> : undefined}
          onClick={onEditName ? act(onEditName) : undefined}
        />
        <ListItem label="로그아웃" start={<LogOut size={16} aria-hidden />} onClick={act(onSignOut)} />
      </PopoverContent>
    </Popover>
  );
}
