const koreanDate = new Intl.DateTimeFormat('ko-KR', { year: 'numeric', month: 'long', day: 'numeric' });

/** A backend date-time in the machine's local time zone, e.g. "2025년 3월 5일". */
export function formatDate(dateTime: string): string {
  return koreanDate.format(new Date(dateTime));
}
