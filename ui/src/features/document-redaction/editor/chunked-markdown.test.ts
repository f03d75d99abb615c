import { describe, expect, it } from 'vitest';
import { TextSelection } from '@tiptap/pm/state';
import { MANUAL_ENTITY_OPTIONS } from '@quorvantix/shared';
import { editorFor } from './test-editor';
import { ChunkedMarkdownWriter } from './chunked-markdown';
import { findTextMatches, handleAnonymize } from './manual-anonymize';

/** A judgment-like document over several chunks: headings, lists, quotes, emphasis, chips, escapes. */
function judgment(blocks: number): string {
  const kinds = [
    (n: number) => `## ${n}. 판단`,
    (n: number) =>
      `원고 «성명_${n}»은 **주식회사 한빛 «주소_${n}»** 에게 *금 ${n}원* 을 [대리인 «성명_${n}»](http://x.example/${n}) 통해 지급하라.`,
    (n: number) => `- 첫째 항목 ${n}\n- 둘째 항목 «주소_${n}»`,
    (n: number) => `1. 순서 ${n}\n2. 다음`,
    (n: number) => `> 인용 ${n} 문단`,
    (n: number) => `a_b \\* 별표 ${n}  \n줄바꿈 뒤`,
  ];
  return Array.from({ length: blocks }, (_, index) => kinds[index % kinds.length](index + 1)).join('\n\n');
}

function caretInto(editor: ReturnType<typeof editorFor>, text: string): void {
  let found = -1;
  editor.state.doc.descendants((node, pos) => {
    if (found !== -1) return false;
    if (node.isText && node.text!.includes(text)) found = pos + node.text!.indexOf(text);
    return true;
  });
  if (found === -1) throw new Error(`no text ${text}`);
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, found)));
}

describe('ChunkedMarkdownWriter', () => {
  it('writes the same Markdown as the whole write, before and after edits in different chunks', () => {
    const editor = editorFor(judgment(130));
    const writer = new ChunkedMarkdownWriter(editor);
    const topLevel = new Set<string>();
    editor.state.doc.forEach((child) => topLevel.add(child.type.name));
    expect([...topLevel]).toEqual(['blockChunk']);
    expect(editor.state.doc.childCount).toBeGreaterThan(3);
    expect(writer.write()).toBe(editor.getMarkdown());
    // Chips keep their formatting in the chunks' text as well.
    expect(writer.write()).toContain('**주식회사 한빛 «주소_2»** 에게 *금 2원* 을 [대리인 «성명_2»](http://x.example/2) 통해');
    const edits: Array<() => void> = [
      () => editor.commands.insertContent('새 글자'),
      () => caretInto(editor, '순서 100'),
      () => editor.commands.insertContent('«성명_9» 추가'),
      () => editor.commands.toggleBold(),
      () => caretInto(editor, '인용 5 '),
      () => editor.commands.splitBlock(),
      () => editor.commands.undo(),
    ];
    for (const edit of edits) {
      edit();
      expect(writer.write()).toBe(editor.getMarkdown());
    }
  });

  it('rewrites only the chunk an edit changed', () => {
    const editor = editorFor(judgment(130));
    const writer = new ChunkedMarkdownWriter(editor);
    writer.write();
    const manager = editor.markdown!;
    const render = manager.renderNodeToMarkdown.bind(manager);
    let chunksWritten = 0;
    manager.renderNodeToMarkdown = (node, ...rest) => {
      if (node.type === 'blockChunk') chunksWritten += 1;
      return render(node, ...rest);
    };
    caretInto(editor, '순서 100');
    editor.commands.insertContent('가');
    expect(writer.write()).toBe(editor.getMarkdown());
    chunksWritten = 0;
    writer.write();
    expect(chunksWritten).toBe(0);
    editor.commands.insertContent('나');
    writer.write();
    expect(chunksWritten).toBe(1);
  });

  it('leaves a redacted value in no chunk, one far from the redaction included', () => {
    const editor = editorFor(`원고 이영희\n\n${judgment(130)}\n\n[사무소](https://office.example/이영희)`);
    const writer = new ChunkedMarkdownWriter(editor);
    expect(writer.write()).toContain('(https://office.example/이영희)');
    editor.commands.setTextSelection(findTextMatches(editor.state.doc, '이영희')[0]);
    handleAnonymize(editor.view, MANUAL_ENTITY_OPTIONS[0], [], () => {});
    const written = writer.write();
    expect(written).not.toContain('이영희');
    expect(written).toMatch(/^원고 «성명_129»\n\n[^]*\n\n사무소$/);
    expect(written).toBe(editor.getMarkdown());
  });

  it.each([
    ['an empty document', ''],
    ['blank paragraphs only', '&nbsp;\n\n&nbsp;'],
    ['one short paragraph', '짧은 «성명_1» 문단'],
  ])('agrees with the whole write for %s', (_case, markdown) => {
    const editor = editorFor(markdown);
    expect(new ChunkedMarkdownWriter(editor).write()).toBe(editor.getMarkdown());
  });
});
