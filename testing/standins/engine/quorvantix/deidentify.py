"""Turns a PDF's text layer into Markdown with placeholder tokens.

A stand-in for the real engine: it finds only what plain rules can find (resident and
foreign registration numbers, phone numbers, e-mail addresses, account-like numbers and
names written after labels such as 원고, 피고 or 성명), numbers the tokens per type, and
answers in the reply shapes the desktop program reads.
"""

import re
import subprocess

# entity type -> (token label, category key, category label)
TAXONOMY = {
    "PERSON": ("성명", "name", "인명"),
    "RRN": ("주민등록번호", "resident_id", "주민·외국인등록번호"),
    "FRN": ("외국인등록번호", "resident_id", "주민·외국인등록번호"),
    "EMAIL_ADDRESS": ("이메일주소", "contact", "연락처"),
    "PHONE_NUMBER": ("전화번호", "contact", "연락처"),
    "ACCOUNT": ("계좌번호", "finance", "금융·자산"),
}

NAME_LABELS = ("원고", "피고", "성명", "신청인", "피신청인", "채권자", "채무자", "피고인", "증인", "대리인", "변호인")

# Order matters: the longer, more specific number shapes go first so that a registration
# number is not taken for an account number.
RULES = [
    ("EMAIL_ADDRESS", re.compile(r"[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}")),
    ("RRN", re.compile(r"(?<!\d)\d{6}\s?-\s?[1-4]\d{6}(?!\d)")),
    ("FRN", re.compile(r"(?<!\d)\d{6}\s?-\s?[5-8]\d{6}(?!\d)")),
    ("PHONE_NUMBER", re.compile(r"(?<!\d)(?:0\d{1,2}|01[016789])[-.\s]\d{3,4}[-.\s]\d{4}(?!\d)")),
    ("ACCOUNT", re.compile(r"(?<![\d-])\d{2,6}-\d{2,6}-\d{2,8}(?:-\d{1,6})?(?![\d-])")),
    # A label as a word of its own, a space or colon, then a name of two or three syllables
    # that may carry a particle (원고 김민준은, 피고: 이서연).
    ("PERSON", re.compile(
        r"(?<![가-힣])(?:" + "|".join(sorted(NAME_LABELS, key=len, reverse=True)) + r")(?:\s*[:：]\s*|\s+)"
        r"(?P<name>[가-힣]{2,3})(?=[\s,.)]|$|[은는이가을를의에과와도](?:[\s,.)]|$))")),
]

MARKDOWN_SPECIAL = re.compile(r"([\\`*_\[\]<>|])")


class ProcessingError(Exception):
    def __init__(self, code, message, details=None):
        super().__init__(message)
        self.code = code
        self.message = message
        self.details = details or {}


def read_text_layer(pdf_path, pdftotext="pdftotext"):
    try:
        result = subprocess.run([pdftotext, "-enc", "UTF-8", pdf_path, "-"], capture_output=True, timeout=120)
    except FileNotFoundError as error:
        raise ProcessingError("ENGINE_UNAVAILABLE", "pdftotext를 찾을 수 없습니다.", {"error": str(error)})
    if result.returncode != 0:
        raise ProcessingError("PDF_NOT_READABLE", "PDF 파일을 읽을 수 없습니다.",
                              {"stderr": result.stderr.decode("utf-8", "replace").strip()})
    return result.stdout.decode("utf-8", "replace")


def paragraphs_of(text):
    """Every non-empty line of the text layer (pages end at form feeds) is one paragraph:
    without layout analysis a line is the only unit that is never wrong."""
    return [line.strip() for line in text.replace("\f", "\n").splitlines() if line.strip()]


def escape_markdown(paragraph):
    escaped = MARKDOWN_SPECIAL.sub(r"\\\1", paragraph)
    # A paragraph that opens like a heading, a quote or a list item stays a paragraph.
    escaped = re.sub(r"^(\d+)([.)])", r"\1\\\2", escaped)
    return re.sub(r"^([#>+-])", r"\\\1", escaped)


class Redactor:
    def __init__(self):
        self.by_original = {}   # (entity type, original) -> placeholder
        self.counters = {}
        self.entities = []
        self.raw_candidates = 0

    def placeholder_for(self, entity_type, original):
        key = (entity_type, original)
        if key not in self.by_original:
            label, category, category_label = TAXONOMY[entity_type]
            index = self.counters.get(entity_type, 0) + 1
            self.counters[entity_type] = index
            token = f"«{label}_{index}»"
            self.by_original[key] = token
            self.entities.append({
                "placeholder": token,
                "entity_type": entity_type,
                "original": original,
                "index": index,
                "category": category,
                "category_label_ko": category_label,
                "label_ko": label,
                "source": "rule",
                "confidence": 1.0,
                "needs_review": entity_type == "PERSON",
            })
        return self.by_original[key]

    def spans(self, paragraph):
        """Non-overlapping (start, end, type) spans, earlier rules winning over later ones."""
        taken = []
        for entity_type, pattern in RULES:
            for match in pattern.finditer(paragraph):
                start, end = match.span("name") if "name" in pattern.groupindex else match.span()
                if any(start < t_end and t_start < end for t_start, t_end, _ in taken):
                    continue
                taken.append((start, end, entity_type))
        return sorted(taken)

    def redact(self, paragraph):
        spans = self.spans(paragraph)
        self.raw_candidates += len(spans)
        pieces, cursor = [], 0
        for start, end, entity_type in spans:
            pieces.append(escape_markdown(paragraph[cursor:start]))
            pieces.append(self.placeholder_for(entity_type, paragraph[start:end]))
            cursor = end
        pieces.append(escape_markdown(paragraph[cursor:]))
        return "".join(pieces)


def process_pdf(pdf_path):
    """The "/process" reply for one PDF ("ok" true or false)."""
    try:
        text = read_text_layer(pdf_path)
    except ProcessingError as error:
        return {"ok": False, "error": {"code": error.code, "message": error.message,
                                       "details": dict(error.details, pdf_path=pdf_path)}}
    paragraphs = paragraphs_of(text)
    if not paragraphs:
        return {"ok": False, "error": {
            "code": "ocr_not_configured",
            "message": "텍스트 레이어가 없는 PDF입니다. 이 엔진은 OCR을 하지 않습니다.",
            "details": {"pdf_path": pdf_path},
        }}
    redactor = Redactor()
    markdown = "\n\n".join(redactor.redact(paragraph) for paragraph in paragraphs) + "\n"
    diagnostics = [{"code": "STANDIN_ENGINE", "message": "규칙 기반 대역 엔진으로 처리했습니다."}]
    return {
        "ok": True,
        "markdown": markdown,
        "map": {"version": 1, "entities": redactor.entities},
        "summary": {
            "raw_candidates": redactor.raw_candidates,
            "merged_candidates": len(redactor.entities),
            "anonymized_placeholders": len(redactor.entities),
        },
        "diagnostics": diagnostics,
        "ocr": {"needs_ocr": False, "is_estimate": False},
    }
