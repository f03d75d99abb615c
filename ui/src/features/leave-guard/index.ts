export { LeaveGuardProvider, useLeaveGuard, useLeaveRisk, type LeaveGuard } from './LeaveGuard';
export type { LeaveIntent, LeaveRisk } from './leave-copy';
