// Backend reply shapes as the UI reads them; the shell relays them unchanged.

export type EffectiveEntitlementStatus = 'active' | 'disabled' | (string & {});

export interface MeStateUser {
  id: string;
  email: string;
  displayName: string | null;
}

export interface MeStateEntitlement {
  status: EffectiveEntitlementStatus;
  planName: string;
  seatLimit: number;
  /** ISO 8601 date-time. */
  periodStart: string;
  /** ISO 8601 date-time. */
  periodEnd: string;
}

export interface MeStateQuota {
  /** Open set; "text_pdf" and "ocr_pdf" are known. */
  usageType: string;
  /** Null reads as unlimited. */
  monthlyQuota: number | null;
  /** May exceed monthlyQuota. */
  used: number;
}

export interface MeStateOrganization {
  name: string;
  role: 'owner' | 'member' | (string & {});
  seatsUsed: number;
  entitlement: MeStateEntitlement;
  quotas: MeStateQuota[];
}

export interface MeStateResponse {
  user: MeStateUser;
  organization: MeStateOrganization | null;
}

export interface MemberRow {
  userId: string;
  displayName: string | null;
  email: string;
  role: 'owner' | 'member' | (string & {});
}

export interface InvitationRow {
  id: string;
  email: string;
  /** ISO 8601 date-time. */
  expiresAt: string;
}

export interface MembersListResponse {
  members: MemberRow[];
  invitations: InvitationRow[];
  seatsUsed: number;
  seatLimit: number;
}

export interface PublicPlanQuota {
  usageType: string;
  monthlyQuota: number | null;
}

export interface PublicPlan {
  code: string;
  name: string;
  monthlyPriceKrw: number | null;
  /** Null marks the seat-applied plan. */
  seatLimit: number | null;
  quotas: PublicPlanQuota[];
}

export interface PublicPlansResponse {
  plans: PublicPlan[];
}
