export { AccountNameDialog } from '../auth/AccountNameDialog';
export { ManagementHome } from '../auth/ManagementHome';
export { MemberList } from '../auth/MemberList';
export { BankTransferGuideDialog, BILLING_EMAIL } from './BankTransferGuideDialog';
export { formatDate } from './format-date';
export { isSeatApplied, planFeatures } from './plan-features';
export { PlanCard } from './PlanCard';
