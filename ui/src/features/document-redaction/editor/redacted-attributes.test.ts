import { domainToASCII } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { MANUAL_ENTITY_OPTIONS } from '@quorvantix/shared';
import type { RedactionCandidate } from '../types';
import { editorFor } from './test-editor';
import { findTextMatches, handleAnonymize, handleDeanonymize } from './manual-anonymize';
import { RedactedValues } from './redacted-attributes';

/** Selects the first occurrence of `value` and redacts it (every occurrence) as `type`. */
function redact(editor: Editor, value: string, type: string, candidates: readonly RedactionCandidate[] = []) {
  const [first] = findTextMatches(editor.state.doc, value);
  if (!first) throw new Error(`no ${value}`);
  editor.commands.setTextSelection(first);
  const made = handleAnonymize(editor.view, MANUAL_ENTITY_OPTIONS.find((entry) => entry.type === type)!, candidates, () => {});
  if (!made) throw new Error(`nothing redacted for ${value}`);
  return made;
}

describe('a redaction and what is written beside its value unseen', () => {
  it.each([
    ['a bare e-mail address, read as a mailto link', '연락처 lee.younghee@lawfirm.example 로 연락', 'lee.younghee@lawfirm.example', 'EMAIL_ADDRESS', '연락처 «이메일주소_1» 로 연락'],
    ['a bare web address', 'https://cafe.example/younghee', 'https://cafe.example/younghee', 'URL', '«URL_1»'],
    ['a www address, read behind http://', 'www.cafe.example/younghee 참조', 'www.cafe.example/younghee', 'URL', '«URL_1» 참조'],
    ['a bare address holding the value in its path', 'https://x.example/이영희 참조', '이영희', 'PERSON', 'https://x.example/«성명_1» 참조'],
    ['a named link holding the value in its address', '[이영희 사무소](https://office.example/이영희)', '이영희', 'PERSON', '«성명_1» 사무소'],
    ['another link with the same address', '이영희, [홈페이지](https://office.example/이영희)', '이영희', 'PERSON', '«성명_1», 홈페이지'],
    ['the value percent-encoded', '이영희 [홈](https://office.example/%EC%9D%B4%EC%98%81%ED%9D%AC)', '이영희', 'PERSON', '«성명_1» 홈'],
    ['the value percent-encoded in part, in lower case', '이영희 [홈](https://office.example/?q=%ec%9d%b4영희)', '이영희', 'PERSON', '«성명_1» 홈'],
    ['the value as character references', '이영희 [홈](https://office.example/&#51060;&#xC601;희)', '이영희', 'PERSON', '«성명_1» 홈'],
    ['a mailto address with a query', 'lee@lawfirm.example [메일](mailto:lee@lawfirm.example?subject=상담)', 'lee@lawfirm.example', 'EMAIL_ADDRESS', '«이메일주소_1» 메일'],
    ['a host written in another case', 'lee@LawFirm.example, [메일](mailto:lee@lawfirm.example)', 'lee@LawFirm.example', 'EMAIL_ADDRESS', '«이메일주소_1», 메일'],
    ['a name in an address in another case', 'Younghee Lee [홈](https://x.example/younghee)', 'Younghee', 'PERSON', '«성명_1» Lee 홈'],
    ['a tel address as written', '010-1234-5678 [전화](tel:010-1234-5678)', '010-1234-5678', 'PHONE_NUMBER', '«전화번호_1» 전화'],
    ['a tel address without separators', '010-1234-5678 [전화](tel:01012345678)', '010-1234-5678', 'PHONE_NUMBER', '«전화번호_1» 전화'],
    // The address holds nothing redacted: only the title goes.
    ['a title holding the value', '[사무소](https://office.example "이영희") 이영희', '이영희', 'PERSON', '[사무소](https://office.example) «성명_1»'],
    ['a link holding nothing redacted', '[이영희](https://office.example/이영희) 와 [대리인 이영희](http://x.example/a)', '이영희', 'PERSON', '«성명_1» 와 [대리인 «성명_1»](http://x.example/a)'],
    ['a code block whose language holds the value', '이영희 진술\n\n```이영희\n코드\n```', '이영희', 'PERSON', '«성명_1» 진술\n\n```\n코드\n```'],
    ['a number in another telephone address', '010-1234-5678 [대표](tel:02-555-0000)', '010-1234-5678', 'PHONE_NUMBER', '«전화번호_1» [대표](tel:02-555-0000)'],
    [
      'a street address in a map query, its spaces written as +',
      '서울특별시 강남구 테헤란로 123 [지도 보기](https://map.example/?q=서울특별시+강남구+테헤란로+123)',
      '서울특별시 강남구 테헤란로 123',
      'ADDRESS',
      '«주소_1» 지도 보기',
    ],
    [
      'a number in its international form and in a text-message address',
      '010-1234-5678 [전화하기](tel:+82-10-1234-5678) [문자](sms:01012345678)',
      '010-1234-5678',
      'PHONE_NUMBER',
      '«전화번호_1» 전화하기 문자',
    ],
    // A short value or a number takes what writes it, and nothing that merely holds its letters.
    ['a party A beside a statute link', 'A는 [민법](https://www.law.go.kr/법령/민법)에 따라', 'A', 'PERSON', '«성명_1»는 [민법](https://www.law.go.kr/법령/민법)에 따라'],
    ['a party a beside a code language', 'a의 진술\n\n```javascript\nrun()\n```', 'a', 'PERSON', '«성명_1»의 진술\n\n```javascript\nrun()\n```'],
    ['a number beside a dated link', '사건번호 12, [판례](https://example.kr/2019/1/2/)', '12', 'RRN', '사건번호 «주민등록번호_1», [판례](https://example.kr/2019/1/2/)'],
    ['a party A in a query', 'A의 [진술](https://x.example/?who=A)', 'A', 'PERSON', '«성명_1»의 진술'],
    ['a number as a path segment', '12호 [안내](https://x.example/room/12)', '12', 'RRN', '«주민등록번호_1»호 안내'],
    ['a floor in a query', '7층 [지도](https://x.example/?floor=7&b=1)', '7', 'RRN', '«주민등록번호_1»층 지도'],
  ])('%s: nothing written holds it', (_case, markdown, value, type, expected) => {
    const editor = editorFor(markdown);
    redact(editor, value, type);
    expect(editor.getMarkdown()).toBe(expected);
  });

  it('takes the address off with the redaction in one undo step; deanonymising gives back the text only', () => {
    const markdown = '[이영희 사무소](https://office.example/이영희), 이영희 [대리인](http://x.example/a)';
    const editor = editorFor(markdown);
    const made = redact(editor, '이영희', 'PERSON');
    const redacted = '«성명_1» 사무소, «성명_1» [대리인](http://x.example/a)';
    expect(editor.getMarkdown()).toBe(redacted);
    editor.commands.undo();
    expect(editor.getMarkdown()).toBe(markdown);
    editor.commands.redo();
    expect(editor.getMarkdown()).toBe(redacted);
    handleDeanonymize(editor.view, made.placeholder, [made], () => {});
    expect(editor.getMarkdown()).toBe('이영희 사무소, 이영희 [대리인](http://x.example/a)');
  });

  it.each([
    ['another value', '김철수', '«성명_1» 사무소, 원고 «성명_2»'],
    ['the same value again, under its token', '이영희', '«성명_1» 사무소, 원고 «성명_1»'],
  ])('also takes off addresses holding a value the document already stands redacted for, redacting %s', (_case, value, expected) => {
    // The engine replaced the name in the text, not in the link's address.
    const engine: RedactionCandidate = { id: '«성명_1»', placeholder: '«성명_1»', entityType: 'PERSON', originalText: '이영희', occurrences: 1 };
    const editor = editorFor(`[«성명_1» 사무소](https://office.example/이영희), 원고 ${value}`);
    redact(editor, value, 'PERSON', [engine]);
    expect(editor.getMarkdown()).toBe(expected);
  });
});

const ADDRESS = '서울특별시 강남구 테헤란로 123';
const PHONE = '010-1234-5678';

describe('the ways a field writes a redacted value', () => {
  it.each([
    // value, field, held; the last rows of each value are controls that must stay
    [ADDRESS, 'https://map.example/?q=서울특별시+강남구+테헤란로+123', true],
    [ADDRESS, 'https://map.example/?q=%EC%84%9C%EC%9A%B8%ED%8A%B9%EB%B3%84%EC%8B%9C%20%EA%B0%95%EB%82%A8%EA%B5%AC%20%ED%85%8C%ED%97%A4%EB%9E%80%EB%A1%9C123', true],
    [ADDRESS, 'https://map.example/서울특별시강남구테헤란로123', true],
    [ADDRESS, 'https://map.example/?q=서울특별시%2B강남구%2B테헤란로%2B123', true],
    [ADDRESS, 'https://map.example/?q=서울특별시 강남구 테헤란로 １２３', true],
    [ADDRESS, 'https://map.example/?q=서울특별시+강남구+테헤란로+124', false],
    [ADDRESS, 'https://map.example/?q=서울특별시+강남구', false],
    [PHONE, 'tel:０１０-１２３４-５６７８', true],
    [PHONE, 'tel:010–1234–5678', true],
    [PHONE, 'tel:010\u22121234\u22125678', true],
    [PHONE, 'tel:010&hyphen;1234&hyphen;5678', true],
    [PHONE, 'tel:+82-10-1234-5678', true],
    [PHONE, 'tel:82 10 1234 5678', true],
    [PHONE, 'callto:+82 (0)10 1234 5678', true],
    [PHONE, 'tel:0082-10-1234-5678', true],
    [PHONE, 'sms:01012345678', true],
    [PHONE, 'callto:010.1234.5678', true],
    [PHONE, 'https://call.example/dial?number=010%201234%205678', true],
    [PHONE, 'https://call.example/010/1234/5678', true],
    [PHONE, 'tel:010-1234-5679', false],
    [PHONE, 'tel:+82-10-1234-5679', false],
    [PHONE, 'tel:02-555-0000', false],
    ['+82 10-1234-5678', 'tel:010-1234-5678', true],
    ['010–1234–5678', 'sms:01012345678', true],
    ['０１０ １２３４ ５６７８', 'tel:+82-10-1234-5678', true],
    ['이영희', 'https://x.example/?q=%C0%CC%BF%B5%C8%F1', true],
    ['이영희', 'https://x.example/%25EC%259D%25B4%25EC%2598%2581%25ED%259D%25AC', true],
    ['이영희', 'https://x.example/이\u200b영희', true],
    ['Younghee', 'https://x.example/ＹＯＵＮＧＨＥＥ', true],
    ['이영희', `https://${domainToASCII('이영희법률사무소.example')}/`, true],
    ['이영희', `https://${domainToASCII('김철수법률사무소.example')}/`, false],
    ['이영희', 'https://x.example/이영', false],
    ['이영희', 'https://x.example/a', false],
    // Written twice over, the inner address in EUC-KR, its "%" also as a reference.
    ['이영희', 'https://x.example/?r=%2Fs%3Fq%3D%25C0%25CC%25BF%25B5%25C8%25F1', true],
    ['이영희', 'https://x.example/?q=&#37;C0&#37;CC&#37;BF&#37;B5&#37;C8&#37;F1', true],
    ['이영희', 'https://x.example/?q=&#x25;C0&#x25;CC&#x25;BF&#x25;B5&#x25;C8&#x25;F1', true],
    ['이영희', 'https://x.example/?r=%2Fs%3Fq%3D%25C0%25CC%25BF%25B5', false],
  ])('%s, in %s, is found: %s', (value, field, held) => {
    expect(new RedactedValues([value]).heldBy(field)).toBe(held);
  });
});

describe('a value found only where a field writes it', () => {
  it.each([
    // A short value of letters and digits, standing by itself
    ['A', 'https://x.example/?who=A', true],
    ['A', 'https://x.example/?q=A씨', true],
    ['a', 'c++, a', true],
    ['12', 'https://x.example/room/12', true],
    ['12', 'https://example.kr/2019/12/', true],
    ['7', 'https://x.example/?floor=7&x=1', true],
    ['7', 'https://x.example/?floor=７', true],
    ['a b', 'https://x.example/?q=a+b', true],
    ['1-2', 'https://x.example/?q=1/2', true],
    // ... and inside a longer run, pieced together, or in an escape's letters
    ['A', 'https://www.law.go.kr/법령/민법', false],
    ['a', 'javascript', false],
    ['12', 'https://example.kr/2019/1/2/', false],
    ['12', 'https://example.kr/?year=2012', false],
    ['12', 'https://x.example/?q=1+2', false],
    ['7', 'https://x.example/?floor=17', false],
    ['7', 'https://x.example/?floor=7b', false],
    ['98', 'https://x.example/%EC%98%81', false],
    ['a b', 'https://x.example/?q=ab', false],
    // A number at the ends of a longer one
    ['900101-1234567', 'https://x.example/?rrn=9001011234567', true],
    ['900101-1234567', 'https://x.example/?rrn=900101.1234567&y=2024', true],
    ['900101-1234567', 'https://x.example/?rrn=19001011234567', false],
    [PHONE, 'https://x.example/2024/010-1234-5678', true],
    [PHONE, 'https://x.example/2024 010 1234 5678', true],
    [PHONE, 'tel:010-1234-56789', false],
    [PHONE, 'tel:9010-1234-5678', false],
    [ADDRESS, 'https://map.example/?q=서울특별시+강남구+테헤란로+1234', false],
    // What issue 34 catches stays caught
    ['이영희', 'https://x.example/?q=이영희님', true],
    ['이영희', 'https://x.example/김이영희', true],
    ['Younghee', 'mailto:youngheelee@lawfirm.example', true],
    ['lee@lawfirm.example', 'mailto:lee@lawfirm.example?subject=상담', true],
    [PHONE, 'tel:00821012345678', true],
    [PHONE, 'tel:+82 (0)10 1234 5678', true],
    ['+82 10 1234 5678', 'tel:0082-10-1234-5678', true],
    ['서울특별시 강남구 테헤란로 123', 'https://map.example/?q=%EC%84%9C%EC%9A%B8%ED%8A%B9%EB%B3%84%EC%8B%9C+%EA%B0%95%EB%82%A8%EA%B5%AC+%ED%85%8C%ED%97%A4%EB%9E%80%EB%A1%9C+123', true],
  ])('%s, in %s, is found: %s', (value, field, held) => {
    expect(new RedactedValues([value]).heldBy(field)).toBe(held);
  });
});
