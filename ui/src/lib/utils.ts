export type ClassValue = string | number | bigint | boolean | null | undefined | ClassDictionary | ClassValue[];
export type ClassDictionary = Record<string, unknown>;

function collect(value: ClassValue, parts: string[]): void {
  if (value === null || value === undefined || value === false || value === true || value === '') return;
  if (typeof value === 'string' || typeof value === 'number' || typeof value === 'bigint') {
    parts.push(String(value));
  } else if (Array.isArray(value)) {
    for (const item of value) collect(item, parts);
  } else {
    for (const [key, on] of Object.entries(value)) if (on) parts.push(key);
  }
}

/** Joins class values: strings and numbers as they are, arrays flattened, object keys whose values are truthy. */
export function cn(...values: ClassValue[]): string {
  const parts: string[] = [];
  collect(values, parts);
  return parts.join(' ');
}
