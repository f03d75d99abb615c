import { describe, expect, it } from 'vitest';
import { Editor } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import { Markdown } from '@tiptap/markdown';
import { RedactionNode } from './redaction-node';
import { redactionEditorExtensions } from './editor-extensions';
import { markdownChunkStarts } from './markdown-chunks';
import { chunkDocument } from './block-chunk';
import { disposeAfterTest } from './test-editor';

function readWhole(markdown: string) {
  const editor = disposeAfterTest(
    new Editor({
      extensions: [StarterKit.configure({ heading: { levels: [1, 2, 3, 4, 5, 6] } }), Markdown, RedactionNode],
      content: markdown,
      contentType: 'markdown',
    }),
  );
  return editor.getJSON();
}

function readInPieces(markdown: string, chunkLength: number) {
  return disposeAfterTest(new Editor({ extensions: redactionEditorExtensions(null, markdown, chunkLength) })).getJSON();
}

const DOCUMENTS: Array<[string, string]> = [
  ['paragraphs, headings and chips', '# 판결\n\n원고 «성명_1»은\n피고 «성명_2»에게\n\n## 이유\n\n첫 문단.\n\n\n\n둘째 문단 **굵게** *기울임*.'],
  ['a loose list and its continuation', '- 첫째\n\n- 둘째\n\n  이어지는 문단\n\n다음 문단\n\n1. 하나\n\n2. 둘\n\n끝'],
  ['fenced code holding blank lines', '앞\n\n```\n코드\n\n코드 뒤\n\n```\n\n뒤 «주소_1»\n\n~~~\n\n틸드\n~~~\n\n마지막'],
  ['quotes, tables and indented code', '> 인용\n\n> 또 인용\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n    들여쓴 코드\n\n    이어서\n\n끝'],
  ['a reference defined far from its use', '[링크][참조]\n\n문단\n\n[참조]: https://example.com\n\n끝'],
  ['raw HTML that may hold blank lines', '앞\n\n<script>\nwindow.x = 1\n\nwindow.y = 2\n</script>\n\n뒤'],
  ['setext headings and rules', '제목\n===\n\n본문\n\n---\n\n부제\n---\n\n끝'],
];

describe('reading Markdown in pieces', () => {
  it.each(DOCUMENTS)('%s gives the same document as reading it whole', (_case, markdown) => {
    for (const chunkLength of [1, 8, 40]) {
      expect(readInPieces(markdown, chunkLength)).toEqual(chunkDocument(readWhole(markdown)));
    }
  });

  it('cuts only after blank lines, before lines that start a block of their own', () => {
    const source = 'a\n\nb\n\n- c\n\n  d\n\ne\n\n```\n\nf\n```\n\ng';
    const starts = markdownChunkStarts(source, 1);
    expect(starts.map((start) => source.slice(start).split('\n')[0])).toEqual(['a', 'b', 'e', 'g']);
  });

  it('does not cut a document with an HTML block that may hold blank lines', () => {
    expect(markdownChunkStarts('a\n\n<pre>\n\nx\n</pre>\n\nb', 1)).toEqual([0]);
  });
});
