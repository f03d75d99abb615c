import { describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { MANUAL_ENTITY_OPTIONS, type ManualEntityOption } from '@quorvantix/shared';
import type { RedactionCandidate } from '../types';
import { editorFor } from './test-editor';
import { replayedCandidateChanges, type CandidateChange } from './candidate-history';
import {
  collectPlaceholderRanges,
  findFirstPlaceholder,
  findTextMatches,
  handleAnonymize,
  handleDeanonymize,
  nextPlaceholder,
} from './manual-anonymize';


const option = (type: string): ManualEntityOption => {
  const found = MANUAL_ENTITY_OPTIONS.find((entry) => entry.type === type);
  if (!found) throw new Error(type);
  return found;
};

function candidate(placeholder: string, entityType: string, originalText = '원문'): RedactionCandidate {
  return { id: placeholder, placeholder, entityType, originalText, occurrences: 1 };
}

/** Document range of the `nth` occurrence of `text` inside one text node. */
function rangeOfText(doc: ProseMirrorNode, text: string, nth = 0): { from: number; to: number } {
  const found: Array<{ from: number; to: number }> = [];
  doc.descendants((node, pos) => {
    if (!node.isText) return true;
    let index = node.text!.indexOf(text);
    while (index !== -1) {
      found.push({ from: pos + index, to: pos + index + text.length });
      index = node.text!.indexOf(text, index + 1);
    }
    return true;
  });
  if (!found[nth]) throw new Error(`no ${text} #${nth}`);
  return found[nth];
}

function select(editor: Editor, from: number, to: number) {
  editor.commands.setTextSelection({ from, to });
}

function textOfMatches(doc: ProseMirrorNode, query: string): string[] {
  return findTextMatches(doc, query).map(({ from, to }) => doc.textBetween(from, to, '|', '#'));
}

describe('findTextMatches', () => {
  it.each([
    ['홍길동과 홍길동', '홍길동', ['홍길동', '홍길동']],
    ['**홍길**동 그리고 홍길동', '홍길동', ['홍길동', '홍길동']],
    ['aaaa', 'aa', ['aa', 'aa']],
    ['홍길«성명_1»동', '홍길동', []],
    ['홍길  \n동', '홍길동', []],
    ['첫 문단 끝\n\n둘째 시작', '끝 둘째', []],
    ['Kim kim', 'kim', ['kim']],
    ['«성명_1»', '성명', []],
    // A token standing as text is no text to redact either.
    ['```\n원고 «성명_1» 1\n```', '1', ['1']],
    ['```\n«성명_1»\n```', '성명', []],
    ['```\n«CASE_REF_12»\n```', 'REF', []],
    ['```\n«성명_1»\n```', '«성명_1»', []],
    ['`«성명_1»` 성명', '성명', ['성명']],
    ['«성_**1**» 성', '성', ['성', '성']],
  ])('in %j, %j matches %j', (markdown, query, expected) => {
    expect(textOfMatches(editorFor(markdown).state.doc, query)).toEqual(expected);
  });

  it('finds matches inside nested blocks', () => {
    const doc = editorFor('- 목록 홍길동\n\n> 인용 홍길동').state.doc;
    expect(textOfMatches(doc, '홍길동')).toEqual(['홍길동', '홍길동']);
  });
});

describe('nextPlaceholder', () => {
  it.each([
    [[], 'PERSON', '«성명_1»'],
    [[candidate('«성명_1»', 'PERSON'), candidate('«성명_4»', 'PERSON')], 'PERSON', '«성명_5»'],
    [[candidate('«성명_1»', 'PERSON'), candidate('«주소_9»', 'ADDRESS')], 'PERSON', '«성명_2»'],
    [[candidate('«성명_010»', 'PERSON')], 'PERSON', '«성명_11»'],
    [[candidate('«성명_x»', 'PERSON')], 'PERSON', '«성명_1»'],
    [[candidate('«주소_2»', 'ADDRESS')], 'ADDRESS', '«주소_3»'],
  ])('%j for %s gives %s', (candidates, type, expected) => {
    expect(nextPlaceholder(candidates, option(type))).toBe(expected);
  });
});

describe('nextPlaceholder with the document', () => {
  it.each([
    ['a chip without a candidate', '«성명_7» 진술', [candidate('«성명_1»', 'PERSON')], 'PERSON', '«성명_8»'],
    ['a token kept as code text', '`«성명_9»` 표기', [], 'PERSON', '«성명_10»'],
    ['only candidates above it', '«성명_2» 진술', [candidate('«성명_5»', 'PERSON')], 'PERSON', '«성명_6»'],
    ['tokens of another label', '«주소_9» 와 «조직·기관·상호_4»', [], 'PERSON', '«성명_1»'],
    ['a longer label holding the label', '«조직·기관·상호_4»', [], 'ORGANIZATION', '«조직·기관·상호_5»'],
  ])('counts %s', (_case, markdown, candidates, type, expected) => {
    expect(nextPlaceholder(candidates, option(type), editorFor(markdown).state.doc)).toBe(expected);
  });

  it.each([
    ['bold', { type: 'bold' }],
    ['code', { type: 'code' }],
  ])('counts a token standing as text split by %s', (_case, mark) => {
    const doc = editorFor('').schema.nodeFromJSON({
      type: 'doc',
      content: [
        {
          type: 'paragraph',
          content: [{ type: 'text', text: '진술 «성명_' }, { type: 'text', text: '3', marks: [mark] }, { type: 'text', text: '»' }],
        },
      ],
    });
    expect(nextPlaceholder([], option('PERSON'), doc)).toBe('«성명_4»');
  });
});

describe('handleAnonymize', () => {
  it('never reuses a token that stands in the document without a candidate', () => {
    const editor = editorFor('«성명_2»의 진술, 원고 김갑동');
    const range = rangeOfText(editor.state.doc, '김갑동');
    select(editor, range.from, range.to);
    const made = handleAnonymize(editor.view, option('PERSON'), [candidate('«성명_1»', 'PERSON', '이을녀')], () => {});
    expect(made?.placeholder).toBe('«성명_3»');
    expect(editor.getMarkdown()).toBe('«성명_2»의 진술, 원고 «성명_3»');
  });

  it.each([
    ['the same type', 'PERSON'],
    ['another type', 'ORGANIZATION'],
  ])('gives a value that already has a token that token, chosen as %s', (_case, type) => {
    const existing = { ...candidate('«성명_1»', 'PERSON', '한도윤'), occurrences: 2 };
    const other = candidate('«성명_2»', 'PERSON', '이을녀');
    const editor = editorFor('원 고 한도윤, 피고 «성명_2», 다시 한도윤과 «성명_1»');
    const range = rangeOfText(editor.state.doc, '한도윤');
    select(editor, range.from, range.to);
    const created = vi.fn();
    const made = handleAnonymize(editor.view, option(type), [other, existing], created);
    expect(editor.getMarkdown()).toBe('원 고 «성명_1», 피고 «성명_2», 다시 «성명_1»과 «성명_1»');
    expect(made).toEqual({ ...existing, occurrences: 4 });
    expect(created).toHaveBeenCalledWith(made);
  });

  it('prefers the candidate of the chosen type when one value stands for two', () => {
    const asPerson = candidate('«성명_1»', 'PERSON', '서울');
    const asPlace = candidate('«지역·장소_1»', 'LOCATION', '서울');
    const editor = editorFor('서울에서');
    select(editor, rangeOfText(editor.state.doc, '서울').from, rangeOfText(editor.state.doc, '서울').to);
    expect(handleAnonymize(editor.view, option('LOCATION'), [asPerson, asPlace], () => {})?.placeholder).toBe('«지역·장소_1»');
  });


  it('replaces every occurrence, bold runs included, with one new token', () => {
    const editor = editorFor('홍길동은 **홍길**동과 «성명_4»를 만났다. 홍길동.');
    const created = vi.fn();
    select(editor, rangeOfText(editor.state.doc, '홍길동').from, rangeOfText(editor.state.doc, '홍길동').to);
    const made = handleAnonymize(editor.view, option('PERSON'), [candidate('«성명_1»', 'PERSON'), candidate('«성명_4»', 'PERSON')], created);
    expect(editor.getMarkdown()).toBe('«성명_5»은 «성명_5»과 «성명_4»를 만났다. «성명_5».');
    expect(made).toEqual({
      id: 'manual-성명_5',
      originalText: '홍길동',
      placeholder: '«성명_5»',
      entityType: 'PERSON',
      occurrences: 3,
      category: 'name',
      categoryLabelKo: '인명',
      labelKo: '성명',
    });
    expect(created).toHaveBeenCalledWith(made);
  });

  it('numbers from 1 without candidates of that type', () => {
    const editor = editorFor('서울시 강남구 그리고 서울시 강남구');
    const range = rangeOfText(editor.state.doc, '서울시 강남구');
    select(editor, range.from, range.to);
    handleAnonymize(editor.view, option('ADDRESS'), [candidate('«성명_7»', 'PERSON')], () => {});
    expect(editor.getMarkdown()).toBe('«주소_1» 그리고 «주소_1»');
  });

  it('across a chip replaces only the same text standing elsewhere without one', () => {
    const editor = editorFor('홍길«성명_1»동 그리고 홍길동은 따로');
    select(editor, rangeOfText(editor.state.doc, '홍길').from, rangeOfText(editor.state.doc, '동').to);
    // The hook sees the candidate before its chips exist.
    const chipsAtHook: number[] = [];
    const made = handleAnonymize(editor.view, option('PERSON'), [], () => {}, (next) => {
      chipsAtHook.push(collectPlaceholderRanges(editor.state.doc, next.placeholder).length);
    });
    expect(chipsAtHook).toEqual([0]);
    expect(collectPlaceholderRanges(editor.state.doc, '«성명_2»')).toHaveLength(1);
    expect(made?.occurrences).toBe(1);
    // The chip already standing there keeps its token to itself.
    expect(editor.getMarkdown()).toBe('홍길«성명_1»동 그리고 «성명_2»은 따로');
  });

  it.each([
    ['a chip', '홍길«성명_1»동'],
    ['a hard break', '홍길  \n동'],
  ])('across %s with no other occurrence changes nothing', (_case, markdown) => {
    const editor = editorFor(markdown);
    const before = editor.getJSON();
    select(editor, rangeOfText(editor.state.doc, '홍길').from, rangeOfText(editor.state.doc, '동').to);
    const created = vi.fn();
    expect(handleAnonymize(editor.view, option('PERSON'), [], created)).toBeNull();
    expect(editor.getJSON()).toEqual(before);
    expect(created).not.toHaveBeenCalled();
  });

  it('searches two selected paragraphs as their texts joined by one space, inside single paragraphs', () => {
    const editor = editorFor('끝\n\n시작\n\n끝 시작 이어짐');
    select(editor, rangeOfText(editor.state.doc, '끝').from, rangeOfText(editor.state.doc, '시작').to);
    const made = handleAnonymize(editor.view, option('PERSON'), [], () => {});
    expect(made?.originalText).toBe('끝 시작');
    expect(editor.getMarkdown()).toBe('끝\n\n시작\n\n«성명_1» 이어짐');
  });

  it.each([
    ['an empty selection', (editor: Editor) => select(editor, 2, 2)],
    ['spaces only', (editor: Editor) => select(editor, rangeOfText(editor.state.doc, '   ').from, rangeOfText(editor.state.doc, '   ').to)],
  ])('does nothing for %s', (_case, makeSelection) => {
    const editor = editorFor('가나   다라');
    const before = editor.getJSON();
    const created = vi.fn();
    makeSelection(editor);
    expect(handleAnonymize(editor.view, option('PERSON'), [], created)).toBeNull();
    expect(editor.getJSON()).toEqual(before);
    expect(created).not.toHaveBeenCalled();
  });

  it('is undone in one step, bringing the text back', () => {
    const editor = editorFor('홍길동 그리고 **홍길동**');
    const range = rangeOfText(editor.state.doc, '홍길동');
    select(editor, range.from, range.to);
    handleAnonymize(editor.view, option('PERSON'), [], () => {});
    expect(editor.getMarkdown()).toBe('«성명_1» 그리고 **«성명_1»**');
    editor.commands.undo();
    expect(editor.getMarkdown()).toBe('홍길동 그리고 **홍길동**');
  });
});

describe('the formatting around a redaction', () => {
  it.each([
    ['bold', '**굵게 김철수 끝**', '**굵게 «성명_1» 끝**', '**굵게 김철수 끝**'],
    ['a link', '[링크 김철수](http://x.example/a)', '[링크 «성명_1»](http://x.example/a)', '[링크 김철수](http://x.example/a)'],
    ['italic inside bold', '**굵게 *김철수* 끝**', '**굵게 *«성명_1»* 끝**', '**굵게 *김철수* 끝**'],
    // "**«성명_1»**는" would read back as plain asterisks.
    ['bold before a particle', '원고 **김철수**는', '원고 <strong>«성명_1»</strong>는', '원고 **김철수**는'],
    // Marks split the name: the chip takes the marks common to all of it.
    ['bold on part of the name', '원고 **김철**수는', '원고 «성명_1»는', '원고 김철수는'],
    // A token in code would read back as code text.
    ['inline code', '원고 `김철수` 씨', '원고 «성명_1» 씨', '원고 김철수 씨'],
  ])('%s: the chip keeps it, and the text comes back with it', (_case, markdown, redacted, restored) => {
    const editor = editorFor(markdown);
    const [name] = findTextMatches(editor.state.doc, '김철수');
    select(editor, name.from, name.to);
    const made = handleAnonymize(editor.view, option('PERSON'), [], () => {});
    expect(editor.getMarkdown()).toBe(redacted);
    // What was written reads back as the same chip in the same formatting.
    expect(editorFor(redacted).getJSON()).toEqual(editor.getJSON());
    handleDeanonymize(editor.view, made!.placeholder, [made!], () => {});
    expect(editor.getMarkdown()).toBe(restored);
  });

  it('applies to every occurrence by its own formatting', () => {
    const editor = editorFor('김철수, **김철수**, *김철수*');
    select(editor, rangeOfText(editor.state.doc, '김철수').from, rangeOfText(editor.state.doc, '김철수').to);
    const made = handleAnonymize(editor.view, option('PERSON'), [], () => {});
    expect(editor.getMarkdown()).toBe('«성명_1», **«성명_1»**, *«성명_1»*');
    handleDeanonymize(editor.view, made!.placeholder, [made!], () => {});
    expect(editor.getMarkdown()).toBe('김철수, **김철수**, *김철수*');
    editor.commands.undo();
    expect(editor.getMarkdown()).toBe('«성명_1», **«성명_1»**, *«성명_1»*');
  });
});

describe('handleDeanonymize', () => {
  it('restores every chip of the token to the candidate text and drops the candidate', () => {
    const editor = editorFor('«성명_2»와 «성명_20», 다시 «성명_2».');
    const removed = vi.fn();
    const changed = handleDeanonymize(editor.view, '«성명_2»', [candidate('«성명_2»', 'PERSON', '김철수')], removed);
    expect(changed).toBe(true);
    expect(editor.getMarkdown()).toBe('김철수와 «성명_20», 다시 김철수.');
    expect(removed).toHaveBeenCalledWith('«성명_2»');
    editor.commands.undo();
    expect(editor.getMarkdown()).toBe('«성명_2»와 «성명_20», 다시 «성명_2».');
  });

  it.each([
    ['no chip of it in the document', '본문 «성명_3»', [candidate('«성명_2»', 'PERSON', '김철수')]],
    ['no candidate', '본문 «성명_2»', []],
    ['an empty original text', '본문 «성명_2»', [candidate('«성명_2»', 'PERSON', '')]],
  ])('changes nothing with %s', (_case, markdown, candidates) => {
    const editor = editorFor(markdown);
    const removed = vi.fn();
    expect(handleDeanonymize(editor.view, '«성명_2»', candidates, removed)).toBe(false);
    expect(editor.getMarkdown()).toBe(markdown);
    expect(removed).not.toHaveBeenCalled();
  });

  it('collects the chips of a token in document order', () => {
    const doc = editorFor('«성명_1» 가 «주소_1» 나\n\n- «성명_1»').state.doc;
    const ranges = collectPlaceholderRanges(doc, '«성명_1»');
    expect(ranges).toHaveLength(2);
    expect(ranges[0].from).toBeLessThan(ranges[1].from);
    expect(ranges.map(({ from }) => doc.nodeAt(from)?.attrs.placeholder)).toEqual(['«성명_1»', '«성명_1»']);
  });
});

describe('undo and redo of the program\'s own edits', () => {
  /** The candidate changes that undo and redo hand on, one list per replay. */
  function replays(editor: Editor, run: Array<'undo' | 'redo'>): Array<Array<Pick<CandidateChange, 'placeholder' | 'after' | 'index'>>> {
    return run.map((command) => {
      const changes: CandidateChange[] = [];
      const listen = ({ transaction }: { transaction: Parameters<typeof replayedCandidateChanges>[0] }) =>
        changes.push(...replayedCandidateChanges(transaction));
      editor.on('transaction', listen);
      editor.commands[command]();
      editor.off('transaction', listen);
      return changes.map(({ placeholder, after, index }) => ({ placeholder, after, index }));
    });
  }

  it('bring a deanonymised candidate back at its place, and take it away again', () => {
    const kept = candidate('«성명_1»', 'PERSON', '이을녀');
    const removed = candidate('«성명_2»', 'PERSON', '김철수');
    const editor = editorFor('«성명_1»과 «성명_2»');
    handleDeanonymize(editor.view, '«성명_2»', [kept, removed], () => {});
    expect(replays(editor, ['undo', 'redo'])).toEqual([
      [{ placeholder: '«성명_2»', after: removed, index: 1 }],
      [{ placeholder: '«성명_2»', after: null, index: 1 }],
    ]);
    expect(editor.getMarkdown()).toBe('«성명_1»과 김철수');
  });

  it('take a manual candidate away with its chips, and bring it back', () => {
    const editor = editorFor('원고 홍길동');
    select(editor, rangeOfText(editor.state.doc, '홍길동').from, rangeOfText(editor.state.doc, '홍길동').to);
    const made = handleAnonymize(editor.view, option('PERSON'), [candidate('«주소_1»', 'ADDRESS')], () => {});
    expect(replays(editor, ['undo', 'redo'])).toEqual([
      [{ placeholder: '«성명_1»', after: null, index: 1 }],
      [{ placeholder: '«성명_1»', after: made, index: 1 }],
    ]);
    expect(editor.getMarkdown()).toBe('원고 «성명_1»');
  });

  it('give a value redacted again its former count back', () => {
    const existing = candidate('«성명_1»', 'PERSON', '홍길동');
    const editor = editorFor('«성명_1», 원고 홍길동');
    select(editor, rangeOfText(editor.state.doc, '홍길동').from, rangeOfText(editor.state.doc, '홍길동').to);
    const updated = handleAnonymize(editor.view, option('PERSON'), [existing], () => {});
    expect(updated?.occurrences).toBe(2);
    expect(replays(editor, ['undo', 'redo'])).toEqual([
      [{ placeholder: '«성명_1»', after: existing, index: 0 }],
      [{ placeholder: '«성명_1»', after: updated, index: 0 }],
    ]);
  });

  it('hand on nothing for an ordinary edit', () => {
    const editor = editorFor('본문 «성명_1»');
    editor.commands.insertContentAt(1, '앞 ');
    expect(replays(editor, ['undo', 'redo'])).toEqual([[], []]);
  });
});

describe('a redaction inside a code block', () => {
  const fenced = '```text\n원고 이영희는 피고에게\n금 1,000원을 지급하라.\n```';

  it.each([
    ['a fenced block', `${fenced}\n\n이영희의 진술`, '```text\n원고 «성명_1»는 피고에게\n금 1,000원을 지급하라.\n```\n\n«성명_1»의 진술'],
    // Text from a PDF often comes indented, which the reader takes for code.
    ['an indented block', '    원고 이영희는 피고에게\n    금 1,000원을 지급하라.\n\n이영희의 진술', '```\n원고 «성명_1»는 피고에게\n금 1,000원을 지급하라.\n```\n\n«성명_1»의 진술'],
  ])('keeps %s one block, its lines in order, the token standing as its text', (_case, markdown, redacted) => {
    const editor = editorFor(markdown);
    const blocksBefore = topLevelTypes(editor.state.doc);
    const [name] = findTextMatches(editor.state.doc, '이영희');
    select(editor, name.from, name.to);
    const made = handleAnonymize(editor.view, option('PERSON'), [], () => {});
    expect(topLevelTypes(editor.state.doc)).toEqual(blocksBefore);
    expect(editor.getMarkdown()).toBe(redacted);
    // Counted like any other: the block's token and the chip outside.
    expect(made).toMatchObject({ placeholder: '«성명_1»', occurrences: 2 });
    // What was written reads back as the same document.
    expect(editorFor(redacted).getMarkdown()).toBe(redacted);
  });

  it.each([
    ['a number', '```\n원고 이영희\n```\n\n이영희, 사건번호 1', '1', 'RRN', '```\n원고 «성명_1»\n```\n\n«성명_1», 사건번호 «주민등록번호_1»'],
    ['a label word', '```\n원고 이영희\n```\n\n이영희, 성명 사건번호', '성명', 'PERSON', '```\n원고 «성명_1»\n```\n\n«성명_1», «성명_2» 사건번호'],
  ])('leaves its token whole when %s is redacted later, and gives the value back', (_case, markdown, value, type, redacted) => {
    const editor = editorFor(markdown);
    const [name] = findTextMatches(editor.state.doc, '이영희');
    select(editor, name.from, name.to);
    const person = handleAnonymize(editor.view, option('PERSON'), [], () => {})!;
    const [later] = findTextMatches(editor.state.doc, value);
    select(editor, later.from, later.to);
    const made = handleAnonymize(editor.view, option(type), [person], () => {})!;
    expect(editor.getMarkdown()).toBe(redacted);
    expect(made.occurrences).toBe(1);
    expect(handleDeanonymize(editor.view, person.placeholder, [person, made], () => {})).toBe(true);
    expect(editor.getMarkdown()).toBe(redacted.replaceAll(person.placeholder, '이영희'));
  });

  it('numbers a later value of the type after a token standing in a block', () => {
    const editor = editorFor('```\n원고 «성명_3»\n```\n\n피고 김철수');
    const [name] = findTextMatches(editor.state.doc, '김철수');
    select(editor, name.from, name.to);
    expect(handleAnonymize(editor.view, option('PERSON'), [], () => {})?.placeholder).toBe('«성명_4»');
  });

  it('gives the text back inside the block on deanonymising, undo and redo one step each', () => {
    const editor = editorFor(`${fenced}\n\n이영희의 진술`);
    const [name] = findTextMatches(editor.state.doc, '이영희');
    select(editor, name.from, name.to);
    const made = handleAnonymize(editor.view, option('PERSON'), [], () => {});
    const redacted = editor.getMarkdown();
    expect(handleDeanonymize(editor.view, made!.placeholder, [made!], () => {})).toBe(true);
    expect(editor.getMarkdown()).toBe(`${fenced}\n\n이영희의 진술`);
    editor.commands.undo();
    expect(editor.getMarkdown()).toBe(redacted);
    editor.commands.undo();
    expect(editor.getMarkdown()).toBe(`${fenced}\n\n이영희의 진술`);
    editor.commands.redo();
    expect(editor.getMarkdown()).toBe(redacted);
  });

  it('deanonymises a token that stands only in a block', () => {
    const editor = editorFor('```\n원고 «성명_2»와 «성명_20»\n```');
    expect(handleDeanonymize(editor.view, '«성명_2»', [candidate('«성명_2»', 'PERSON', '김철수')], () => {})).toBe(true);
    expect(editor.getMarkdown()).toBe('```\n원고 김철수와 «성명_20»\n```');
  });

  it('finds the first place of a token, in a block or as a chip, in document order', () => {
    const doc = editorFor('첫 문단\n\n```\n«성명_1»\n```\n\n«성명_1»').state.doc;
    const first = findFirstPlaceholder(doc, '«성명_1»');
    expect(first).not.toBeNull();
    expect(doc.resolve(first!).parent.type.name).toBe('codeBlock');
    expect(doc.textBetween(first!, first! + '«성명_1»'.length)).toBe('«성명_1»');
  });
});

function topLevelTypes(doc: ProseMirrorNode): string[] {
  const types: string[] = [];
  doc.descendants((node) => {
    if (node.isBlock && !node.isTextblock) return true;
    types.push(node.type.name);
    return false;
  });
  return types;
}
