import type { ComponentType, ReactNode } from 'react';
import { Archive, CircleUserRound, Files, FileText, PenLine, SlidersHorizontal, type LucideProps } from 'lucide-react';
import { Badge } from './components/feedback';
import { SideNavItem, SideNavSection } from './components/side-nav';

export type NavKey = 'redaction' | 'archive' | 'content-write' | 'contents' | 'profile';

export interface NavItemDef {
  key: NavKey;
  label: string;
  icon: ComponentType<LucideProps>;
}

export type NavAvailability =
  | { kind: 'active'; isSelected: boolean; href?: string; onClick?: () => void }
  | { kind: 'disabled'; badge?: string; hint?: string };

export interface NavSectionDef {
  title: string;
  items: readonly NavItemDef[];
}

export const NAV_SECTIONS: readonly NavSectionDef[] = [
  {
    title: '문서 처리',
    items: [
      { key: 'redaction', label: '문서 비식별화', icon: FileText },
      { key: 'archive', label: '비식별 문서', icon: Archive },
    ],
  },
  {
    title: '콘텐츠 제작',
    items: [
      { key: 'content-write', label: '콘텐츠 작성', icon: PenLine },
      { key: 'contents', label: '콘텐츠 목록', icon: Files },
      { key: 'profile', label: '변호사 프로필', icon: CircleUserRound },
    ],
  },
];

export interface NavItemViewProps {
  label: string;
  icon: ReactNode;
  availability: NavAvailability;
  bare?: boolean;
}

export function NavItemView({ label, icon, availability, bare }: NavItemViewProps) {
  if (availability.kind === 'active') {
    return (
      <SideNavItem
        label={label}
        icon={icon}
        selected={availability.isSelected}
        href={availability.href}
        onClick={availability.onClick}
        bare={bare}
      />
    );
  }
  return (
    <SideNavItem
      label={label}
      icon={icon}
      disabled
      end={availability.badge ? <Badge tone="neutral">{availability.badge}</Badge> : undefined}
      hint={availability.hint}
      bare={bare}
    />
  );
}

export interface NavTreeProps {
  resolve: (item: NavItemDef) => NavAvailability;
}

export function NavTree({ resolve }: NavTreeProps) {
  return (
    <>
      {NAV_SECTIONS.map((section) => (
        <SideNavSection key={section.title} title={section.title}>
          {section.items.map((item) => {
            const Icon = item.icon;
            return <NavItemView key={item.key} label={item.label} icon={<Icon size={16} />} availability={resolve(item)} />;
          })}
        </SideNavSection>
      ))}
    </>
  );
}

export function NavFooter() {
  return (
    <NavItemView
      label="설정"
      icon={<SlidersHorizontal size={16} />}
      availability={{ kind: 'disabled', badge: '준비 중', hint: '환경설정 화면을 준비 중입니다.' }}
      bare
    />
  );
}
