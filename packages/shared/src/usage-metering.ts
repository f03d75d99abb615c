// Bodies of the usage relays (reserve, confirm, release). The shell passes them to the
// backend unchanged; "requestId" is the backend's idempotency key for each event.

/** The only usage type the desktop reserves: OCR pages are metered by the backend's relay. */
export const RESERVE_USAGE_TYPE = 'text_pdf';

export interface UsageReserveRequest {
  requestId: string;
  pdfType: typeof RESERVE_USAGE_TYPE;
  /** Pages, at least 1. */
  pageCount: number;
}

export interface UsageReserveResponse {
  reservationId: string;
  documentId: string;
  usageType: string;
  /** One unit is one page. */
  units: number;
}

export interface UsageConfirmRequest {
  reservationId: string;
  requestId: string;
}

export interface UsageReleaseRequest {
  reservationId: string;
  requestId: string;
  reason?: string;
}

export type UsageConfirmResponse = unknown;
export type UsageReleaseResponse = unknown;
