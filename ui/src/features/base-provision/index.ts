export { BaseProvisionBanner } from './BaseProvisionBanner';
export { BaseProvisionGate } from './BaseProvisionGate';
export { classifyBaseFailure, FAILURE_COPY, type BaseFailureCategory } from './failure';
export { IndeterminateBar } from './IndeterminateBar';
export { POLL_INTERVAL_MS, useBaseProvision } from './use-base-provision';
