export * from './types';
export * from './org-display';
export * from './usage-display';
export * from './plan-pricing';
export * from './sidenav-collapse';
export * from './redaction-tokens';
export * from './usage-metering';
export * from './promotion';
