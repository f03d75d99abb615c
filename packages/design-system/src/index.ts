// Brand theme and shell frame.
export { quorvantixTheme, type BrandTheme } from './theme';
export { AppThemeProvider, Theme, type ThemeProps } from './theme-provider';
export { usePortalContainer } from './components/portal-container';
export { WordmarkMark, Wordmark, type WordmarkMarkProps } from './wordmark';
export { AuthShell, SUPPORT_EMAIL, type AuthShellProps } from './auth-shell';
export { TeamSwitcher, accountRowText, type TeamSwitcherProps } from './team-switcher';
export { PageHeader, PageHeaderBar, PageScaffold, type PageHeaderProps, type PageScaffoldProps } from './page-header';
export {
  NAV_SECTIONS,
  NavTree,
  NavFooter,
  NavItemView,
  type NavKey,
  type NavItemDef,
  type NavAvailability,
  type NavSectionDef,
  type NavTreeProps,
} from './nav';
export { sideNavWidthStorageKey, persistedSideNavCollapsed } from '@quorvantix/shared';

// UI kit.
export { cx, space, type SpaceStep } from './components/cx';
export { Stack, VStack, HStack, Center, Card, type StackProps, type CardProps } from './components/layout';
export {
  Text,
  SupportingText,
  Heading,
  Link,
  VisuallyHidden,
  type TextProps,
  type HeadingProps,
  type HeadingLevel,
} from './components/text';
export { Button, IconButton, type ButtonProps, type IconButtonProps, type ButtonVariant } from './components/button';
export {
  Spinner,
  Badge,
  Banner,
  ProgressBar,
  type SpinnerProps,
  type BadgeProps,
  type BadgeTone,
  type BannerProps,
  type BannerTone,
  type ProgressBarProps,
  type ProgressTone,
} from './components/feedback';
export { Input, type InputProps } from './components/input';
export {
  Avatar,
  Divider,
  Tooltip,
  Popover,
  PopoverTrigger,
  PopoverAnchor,
  PopoverContent,
  Dialog,
  ConfirmDialog,
  ListItem,
  initialsOf,
  type AvatarProps,
  type TooltipProps,
  type DialogProps,
  type ConfirmDialogProps,
  type ListItemProps,
} from './components/overlay';
export {
  SideNav,
  SideNavSection,
  SideNavItem,
  AppShell,
  useSideNav,
  SIDE_NAV_RAIL_WIDTH,
  type SideNavProps,
  type SideNavResize,
  type SideNavItemProps,
  type AppShellProps,
} from './components/side-nav';
