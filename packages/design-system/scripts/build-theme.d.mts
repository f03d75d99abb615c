export function renderThemeCss(theme: { name: string; tokens: Record<string, string> }): string;
