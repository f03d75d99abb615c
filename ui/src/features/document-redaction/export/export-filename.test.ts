import { describe, expect, it } from 'vitest';
import { deriveExportName, deriveExportPath } from './export-filename';

describe('deriveExportName', () => {
  it.each([
    ['판결문.pdf', '판결문-비식별화.md'],
    ['a.b.pdf', 'a.b-비식별화.md'],
    ['X.PDF', 'X-비식별화.md'],
    ['mixed.Pdf', 'mixed-비식별화.md'],
    ['.pdf', '비식별화.md'],
    ['', '비식별화.md'],
    ['   ', '비식별화.md'],
    ['report.pdf.pdf', 'report.pdf-비식별화.md'],
    ['notes', 'notes-비식별화.md'],
    ['archive.tar.gz', 'archive.tar.gz-비식별화.md'],
    ['  spaced name .pdf  ', 'spaced name-비식별화.md'],
    ['pdf', 'pdf-비식별화.md'],
  ])('%j gives %j', (fileName, expected) => {
    expect(deriveExportName(fileName)).toBe(expected);
  });
});

describe('deriveExportPath', () => {
  it.each([
    ['/home/kim/사건/판결문 2024.pdf', '/home/kim/사건/판결문 2024-비식별화.md'],
    ['/판결.PDF', '/판결-비식별화.md'],
    ['/home/kim/a.b/.pdf', '/home/kim/a.b/비식별화.md'],
    ['C:\\사건\\판결.pdf', 'C:\\사건\\판결-비식별화.md'],
    ['판결.pdf', '판결-비식별화.md'],
    [null, '비식별화.md'],
  ])('%j gives %j', (pdfPath, expected) => {
    expect(deriveExportPath(pdfPath)).toBe(expected);
  });
});
